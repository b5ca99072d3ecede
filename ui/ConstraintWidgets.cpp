/*
 * Small widgets for the constraint dialogs, plus conversion between packed colour values and
 * QColor. TRadioGroup numbers its radio buttons by position and reports only real changes of
 * choice through OnClick. TColorButton keeps a colour, shows it as a swatch icon and reports the
 * user's picks through OnChange, getting arbitrary colours from the replaceable AskColor chooser.
 * TIPAddressEdit limits typing to dotted groups of digits and packs them into an IP4, while
 * MakeTitlePanel and ModeIcon build a styled caption label and small drawn icons.
 */
#include "ui/ConstraintWidgets.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

// Red sits in the low byte, green in the next and blue in the third, and the top byte is ignored:
// 0x0000FF gives QColor(255, 0, 0).
QColor ColorFromRef(TColorRef color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColorRef ColorToRef(const QColor& color)
{
    return TColorRef(color.red()) | TColorRef(color.green()) << 8 | TColorRef(color.blue()) << 16;
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), FGroup(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        FGroup->addButton(button, i);
        layout->addWidget(button);
    }
    // Fires for unchecking too; only a newly checked button that differs from FIndex updates it
    // and calls OnClick, so re-checking the current choice stays silent.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked || id == FIndex)
            return;
        FIndex = id;
        if (OnClick)
            OnClick();
    });
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index == FIndex)
        return;
    // Checking a valid button goes through the toggled handler above, which sets FIndex and calls
    // OnClick.
    if (QAbstractButton* button = FGroup->button(index)) {
        button->setChecked(true);
    } else {
        // An index with no button clears the choice; exclusivity is dropped for a moment because
        // an exclusive group does not let its checked button be unchecked.
        FIndex = -1;
        FGroup->setExclusive(false);
        if (QAbstractButton* checked = FGroup->checkedButton())
            checked->setChecked(false);
        FGroup->setExclusive(true);
    }
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return static_cast<QRadioButton*>(FGroup->button(index));
}

// Held in a std::function so another chooser can be assigned; QColorDialog returns an invalid
// colour when cancelled, which PickColor ignores.
std::function<QColor(const QColor&)> AskColor = [](const QColor& initial) { return QColorDialog::getColor(initial); };

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(this);
    const Qt::GlobalColor colors[] = {Qt::black, Qt::white, Qt::red, Qt::darkRed, Qt::green, Qt::darkGreen, Qt::blue,
        Qt::darkBlue, Qt::cyan, Qt::darkCyan, Qt::magenta, Qt::darkMagenta, Qt::yellow, Qt::darkYellow, Qt::gray,
        Qt::darkGray, Qt::lightGray};
    for (Qt::GlobalColor c : colors) {
        QPixmap swatch(16, 16);
        swatch.fill(c);
        QAction* action = menu->addAction(QIcon(swatch), QColor(c).name());
        connect(action, &QAction::triggered, this, [this, c] { PickColor(c); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("&Other...")), &QAction::triggered, this, &TColorButton::PickOther);
    setMenu(menu);
    // A click on the button's main part asks for any colour, while the arrow opens the menu of
    // fixed colours.
    connect(this, &QToolButton::clicked, this, &TColorButton::PickOther);
    UpdateIcon();
}

void TColorButton::SetColor(const QColor& color)
{
    FColor = color;
    UpdateIcon();
}

void TColorButton::PickColor(const QColor& color)
{
    // A cancelled choice or the current colour changes nothing and raises no OnChange; SetColor on
    // its own never raises it.
    if (!color.isValid() || color == FColor)
        return;
    SetColor(color);
    if (OnChange)
        OnChange();
}

void TColorButton::PickOther()
{
    if (AskColor)
        PickColor(AskColor(FColor));
}

void TColorButton::UpdateIcon()
{
    QPixmap swatch(32, 14);
    swatch.fill(FColor);
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

TIPAddressEdit::TIPAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    // Allows up to four dot-separated groups of at most three digits, so values above 255 can
    // still be typed; Address clamps them.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(R"(\d{0,3}(\.\d{0,3}){0,3})")), this));
}

IP4 TIPAddressEdit::Address() const
{
    const QStringList fields = text().split(QLatin1Char('.'));
    IP4 address = 0;
    for (int i = 0; i < 4; ++i) {
        int value = i < fields.size() ? fields[i].trimmed().toInt() : 0;
        if (value > 255)
            value = 255;
        address = address << 8 | IP4(value);
    }
    return address;
}

void TIPAddressEdit::SetAddress(IP4 address) { setText(IPToStr(address)); }

QLabel* MakeTitlePanel(const QString& caption, QWidget* parent)
{
    auto* title = new QLabel(caption, parent);
    title->setObjectName(QStringLiteral("TitlePanel"));
    title->setAutoFillBackground(true);
    title->setMargin(4);
    QPalette palette = title->palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x80));
    title->setPalette(palette);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    return title;
}

QIcon ModeIcon(TModeImage image)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // An image outside the three cases yields a fully transparent 16 by 16 icon.
    switch (image) {
    case TModeImage::TriangleRight:
        painter.setBrush(QColor(0x00, 0x80, 0x00));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)}));
        break;
    case TModeImage::TriangleLeft:
        painter.setBrush(QColor(0x00, 0x00, 0xC0));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygon({QPoint(12, 2), QPoint(3, 8), QPoint(12, 14)}));
        break;
    case TModeImage::Cross:
        painter.setPen(QPen(QColor(0xC0, 0x00, 0x00), 3));
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
        break;
    }
    return QIcon(pixmap);
}
