/*
 * Lays out a row of status notices by hand instead of with a layout. TCaptureNotices places each
 * visible TElidedLabel, and the separator frames between them, in Arrange. Arrange runs when a
 * notice is added, on resize, on show, on a layout request from a child, and when the event filter
 * sees a notice shown or hidden. Earlier notices get their preferred width first, less a reserve
 * kept for each later visible one. TElidedLabel paints its text shortened to the width it gets and
 * puts the whole text in its tooltip while it is shortened.
 */
#include "ui/main/CaptureNotices.h"

#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent)
{
    // Adapter names are the user's: nothing in them is markup.
    setTextFormat(Qt::PlainText);
}

// The width is that of the contents rect, so frame and margins are not counted. elidedText returns
// the text unchanged when it fits, which is what Elided() compares against.
QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// A zero width lets the parent squeeze the label to nothing, while the height stays the label's
// own so one line still fits.
QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

bool TElidedLabel::event(QEvent* event)
{
    // Only a shortened label replaces the tooltip; an unshortened one falls through to QLabel,
    // which shows its own tooltip if it has one.
    if (event->type() == QEvent::ToolTip && Elided()) {
        QString tip = text();
        if (!toolTip().isEmpty())
            tip += QStringLiteral("\n\n") + toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(event);
}

// Draws the frame and the elided text only; QLabel's painting is not called, so the unshortened
// text is never drawn. The alignment is mirrored for right-to-left layouts.
void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
        isEnabled(), ShownText(), foregroundRole());
}

// ---------------------------------------------------------------------------------------

TCaptureNotices::TCaptureNotices(QWidget* parent) : QWidget(parent) {}

TElidedLabel* TCaptureNotices::AddNotice(const QString& objectName)
{
    // A separator is made only from the second notice on, so FSeparators always holds one fewer
    // element than FNotices; it stays hidden until Arrange places it.
    if (!FNotices.empty()) {
        auto* separator = new QFrame(this);
        separator->setFrameShape(QFrame::VLine);
        separator->setFrameShadow(QFrame::Sunken);
        separator->hide();
        FSeparators.push_back(separator);
    }
    auto* notice = new TElidedLabel(this);
    notice->setObjectName(objectName);
    // The filter reports this label being shown or hidden by its owner, which changes how the
    // width is shared.
    notice->installEventFilter(this);
    FNotices.push_back(notice);
    Arrange();
    return notice;
}

// Sums the hints of every notice, hidden ones included, and leaves out separators and gaps.
QSize TCaptureNotices::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const TElidedLabel* notice : FNotices) {
        width += notice->sizeHint().width();
        height = std::max(height, notice->sizeHint().height());
    }
    return {width, height};
}

QSize TCaptureNotices::minimumSizeHint() const
{
    int height = 0;
    for (const TElidedLabel* notice : FNotices)
        height = std::max(height, notice->minimumSizeHint().height());
    return {0, height};
}

bool TCaptureNotices::event(QEvent* event)
{
    switch (event->type()) {
    // A notice's text changed (its label asks its parent to lay it out again).
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Show:
        Arrange();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool TCaptureNotices::eventFilter(QObject* watched, QEvent* event)
{
    // Showing or hiding one notice changes which separators are needed and how much room each
    // notice gets.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        Arrange();
    return QWidget::eventFilter(watched, event);
}

void TCaptureNotices::Arrange()
{
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < FNotices.size(); ++i)
        if (!FNotices[i]->isHidden())
            shown.push_back(i);
    // A style may give a negative metric, meaning it sets none; 6 pixels is used then.
    int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    if (spacing < 0)
        spacing = 6;
    // At least 1 pixel, also before any separator exists or when the frame's hint has no width.
    const int separatorWidth = std::max(FSeparators.empty() ? 0 : FSeparators.front()->sizeHint().width(), 1);
    const int gap = spacing + separatorWidth + spacing;
    // A later notice keeps at least a word or so, so that it is seen to be there.
    const int reserve = fontMetrics().averageCharWidth() * 10;

    const int total = width();
    std::vector<bool> separated(FSeparators.size(), false);
    int x = 0;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        TElidedLabel* notice = FNotices[shown[k]];
        int w = std::max(total - x, 0);
        if (k + 1 < shown.size()) {
            int later = 0;
            for (std::size_t j = k + 1; j < shown.size(); ++j)
                later += gap + std::min(FNotices[shown[j]]->sizeHint().width(), reserve);
            // Example: total 400, gap 14, reserve 70, two visible notices with hints 300 and 200.
            // For the first, later = 14 + min(200, 70) = 84, so w = min(300, 316) = 300. The
            // second starts at 314 and, being last, gets the remaining 86, so its text is
            // shortened.
            w = std::clamp(std::min(notice->sizeHint().width(), total - x - later), 0, w);
        }
        notice->setGeometry(x, 0, w, height());
        x += w;
        if (k + 1 < shown.size()) {
            // The separator before notice shown[k+1] is always FSeparators[shown[k+1] - 1], even
            // when hidden notices lie between the two visible ones.
            const std::size_t s = shown[k + 1] - 1;
            FSeparators[s]->setGeometry(x + spacing, 0, separatorWidth, height());
            separated[s] = true;
            x += gap;
        }
    }
    // Only what changes: showing or hiding a child asks for another arrangement.
    for (std::size_t s = 0; s < FSeparators.size(); ++s)
        if (FSeparators[s]->isHidden() == separated[s])
            FSeparators[s]->setVisible(separated[s]);
    // The hints may have changed with the visible set, so the status bar is asked to lay this
    // widget out again.
    updateGeometry();
}
