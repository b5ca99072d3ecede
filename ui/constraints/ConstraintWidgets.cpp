/*
 * Builds the small widgets the constraint pages share and converts between QColor and the
 * 0x00BBGGRR colour value the settings keep. The colour button's menu and ColorName both go
 * through the same sixteen-entry palette table, and the Other entry asks through the replaceable
 * AskColor. The radio group keeps its own selected index, changed only by the toggle handler, and
 * runs OnClick from there.
 */
#include "ui/constraints/ConstraintWidgets.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

QColor ColorFromRef(TColorRef color)
{
    // Red is the low byte: for example 0x123456 gives red 0x56, green 0x34 and blue 0x12.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColorRef ColorToRef(const QColor& color)
{
    // Alpha is dropped, so two colours differing only in alpha give the same value.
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
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // idToggled fires for the button losing its check as well; only the newly checked one, and
        // only when it differs from the stored index, counts.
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
    if (QAbstractButton* button = FGroup->button(index)) {
        // Checking the button fires idToggled, which stores the index and runs OnClick.
        button->setChecked(true);
    } else {
        FIndex = -1;
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // the moment the check is cleared. FIndex is already -1 and unchecking runs no OnClick.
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

std::function<QColor(const QColor&)> AskColor = [](const QColor& initial) { return QColorDialog::getColor(initial); };

namespace {

struct TNamedColor {
    TColorRef Ref;
    const char* Name;
};

// The sixteen colours of the Windows palette, by the names a Russian desktop gives them.
const TNamedColor kNamedColors[] = {
    {0x000000, "Чёрный"}, {0x000080, "Бордовый"}, {0x008000, "Зелёный"}, {0x008080, "Оливковый"},
    {0x800000, "Тёмно-синий"}, {0x800080, "Фиолетовый"}, {0x808000, "Сине-зелёный"}, {0x808080, "Серый"},
    {0xC0C0C0, "Серебристый"}, {0x0000FF, "Красный"}, {0x00FF00, "Салатовый"}, {0x00FFFF, "Жёлтый"},
    {0xFF0000, "Синий"}, {0xFF00FF, "Фуксия"}, {0xFFFF00, "Голубой"}, {0xFFFFFF, "Белый"},
};

QPixmap Swatch(const QColor& color, QSize size)
{
    QPixmap swatch(size);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // The rectangle is shrunk by one pixel so its right and bottom edges lie inside the pixmap.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    return swatch;
}

} // namespace

QString ColorName(const QColor& color)
{
    const TColorRef ref = ColorToRef(color);
    // Matching goes through ColorToRef, so a palette colour with a different alpha still gets its
    // name.
    for (const TNamedColor& c : kNamedColors)
        if (c.Ref == ref)
            return QString::fromUtf8(c.Name);
    return QStringLiteral("Другой");
}

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* menu = new QMenu(this);
    for (const TNamedColor& c : kNamedColors) {
        const QColor color = ColorFromRef(c.Ref);
        QAction* action = menu->addAction(QIcon(Swatch(color, QSize(16, 16))), QString::fromUtf8(c.Name));
        connect(action, &QAction::triggered, this, [this, color] { PickColor(color); });
    }
    menu->addSeparator();
    // Besides the menu entry, clicking the button's main part also opens the colour dialog; the
    // arrow shows the menu.
    connect(menu->addAction(QStringLiteral("&Other...")), &QAction::triggered, this, &TColorButton::PickOther);
    setMenu(menu);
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
    // An invalid colour is a cancelled dialog, and an unchanged one is ignored, so OnChange runs
    // only on a real change.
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
    // The same swatch while the button is disabled: the stored colour stays visible when
    // highlighting is off.
    const QPixmap swatch = Swatch(FColor, QSize(32, 14));
    QIcon icon;
    icon.addPixmap(swatch, QIcon::Normal);
    icon.addPixmap(swatch, QIcon::Disabled);
    setIcon(icon);
    setIconSize(swatch.size());
    setText(ColorName(FColor));
}

TIPAddressEdit::TIPAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(R"(\d{0,3}(\.\d{0,3}){0,3})")), this));
}

IP4 TIPAddressEdit::Address() const
{
    const QStringList fields = text().split(QLatin1Char('.'));
    IP4 address = 0;
    for (int i = 0; i < 4; ++i) {
        // A missing or empty field reads 0. For example "10.0.300" gives 10, 0, 255 and 0, that is
        // 0x0A00FF00, the first field in the high byte.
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
    // The background is transparent, so only the shape shows over the list row.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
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
