#pragma once
// The capture's notices in the main window's status bar, side by side in the order of their
// weight: a selected adapter without capture asks the user to act, a drop count only
// informs. Each notice gets the room for its whole text in that order, as far as the bar
// allows, and a separator line keeps neighbours apart; a text that does not fit ends in
// "…" and is shown whole in its tooltip.
#include <QLabel>
#include <QWidget>

#include <vector>

class QFrame;

// One line of text that is shortened with "…" to the width it gets instead of being cut.
// text() stays the whole text; the tooltip shows it while it is shortened (followed by the
// label's own tooltip, if it has one).
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    // The text as it is painted at the present width.
    QString ShownText() const;
    bool Elided() const { return ShownText() != text(); }

    // Any width will do: the text gives way.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class TCaptureNotices : public QWidget {
public:
    explicit TCaptureNotices(QWidget* parent = nullptr);

    // A notice after those there are: it gives way to every earlier one. Hidden until shown.
    TElidedLabel* AddNotice(const QString& objectName);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Arrange();

    std::vector<TElidedLabel*> FNotices;
    // FSeparators[i] stands before FNotices[i + 1] when both are shown.
    std::vector<QFrame*> FSeparators;
};
