#pragma once
// Small widgets the constraints editor's pages share: the mode radio group, the colour
// drop-down button, the IPv4 address edit, the page heading and the two-image mode icons.
#include "net/Addresses.h"

#include <QColor>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cstdint>
#include <functional>

class QButtonGroup;
class QRadioButton;

// Colours as the settings keep them: 0x00BBGGRR.
using TColorRef = std::uint32_t;
QColor ColorFromRef(TColorRef color);
TColorRef ColorToRef(const QColor& color);

// A group of radio buttons with one selected index. OnClick runs whenever the selected
// item changes, by the user or by SetItemIndex, as the pages expect.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const { return FIndex; }
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    std::function<void()> OnClick;

private:
    QButtonGroup* FGroup;
    int FIndex = -1;
};

// The name of one of the palette's colours; "Другой" for any other colour.
QString ColorName(const QColor& color);

// Chooses where the "Other..." entry of a colour button asks for a colour; an invalid
// colour means cancelled. Tests replace it.
extern std::function<QColor(const QColor& initial)> AskColor;

// A button showing a colour with a drop-down of common colours and an "&Other..." entry.
// OnChange runs when the user picks a colour that differs from the shown one.
class TColorButton : public QToolButton {
public:
    explicit TColorButton(QWidget* parent = nullptr);
    QColor Color() const { return FColor; }
    // Shows the colour without running OnChange.
    void SetColor(const QColor& color);
    // What a pick from the drop-down does.
    void PickColor(const QColor& color);
    void PickOther();
    std::function<void()> OnChange;

private:
    void UpdateIcon();
    QColor FColor = Qt::black;
};

// An IPv4 address typed as four dotted decimal fields; a blank field reads 0 and a field
// above 255 reads 255, so every text gives an address.
class TIPAddressEdit : public QLineEdit {
public:
    explicit TIPAddressEdit(QWidget* parent = nullptr);
    IP4 Address() const;
    void SetAddress(IP4 address);
};

// The bold teal heading on silver across the top of each page.
QLabel* MakeTitlePanel(const QString& caption, QWidget* parent);

// The 16 by 16 images marking a condition's mode.
enum class TModeImage { TriangleRight, TriangleLeft, Cross };
QIcon ModeIcon(TModeImage image);
