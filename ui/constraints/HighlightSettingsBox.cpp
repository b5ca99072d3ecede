/*
 * Builds a group box with a highlight switch, two colour buttons with their labels, and a preview
 * bar whose text and background show the chosen colours. The box connects none of its controls
 * itself: the owning page wires the switch's toggled signal and the buttons' OnChange, then calls
 * back into EnableColors and the SetPreview methods. Show fills everything at once without
 * emitting the switch's signal. PreviewFont and PreviewBackground read the colours back from the
 * preview palettes, so they report whatever the SetPreview methods last stored.
 */
#include "ui/constraints/HighlightSettingsBox.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

THighlightSettingsBox::THighlightSettingsBox(const THighlightCaptions& captions, QWidget* parent)
    : QGroupBox(QStringLiteral("Выделение"), parent)
{
    setObjectName(QStringLiteral("HighlightGroup"));
    HighlightCheck = new QCheckBox(captions.Check, this);
    HighlightCheck->setObjectName(QStringLiteral("HighlightCheck"));
    FontColorLabel = new QLabel(QStringLiteral("Цвет текста"), this);
    FontColorBtn = new TColorButton(this);
    FontColorBtn->setObjectName(QStringLiteral("FontColorBtn"));
    BkgndColorLabel = new QLabel(captions.BkLabel, this);
    BkgndColorBtn = new TColorButton(this);
    BkgndColorBtn->setObjectName(QStringLiteral("BkgndColorBtn"));

    PreviewPanel = new QFrame(this);
    // The object name comes from the captions, so each page that embeds the box can give its
    // preview panel its own name.
    PreviewPanel->setObjectName(captions.PanelName);
    // Without auto-fill the Window colour set below would not be painted, and the panel would not
    // show white around the bar.
    PreviewPanel->setAutoFillBackground(true);
    QPalette white = PreviewPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    PreviewPanel->setPalette(white);
    shPreview = new QFrame(PreviewPanel);
    shPreview->setObjectName(QStringLiteral("shPreview"));
    // Auto-fill makes the Window colour that SetPreviewBackground stores visible as the bar's
    // background.
    shPreview->setAutoFillBackground(true);
    lbPreview = new QLabel(QStringLiteral("Просмотр"), shPreview);
    lbPreview->setObjectName(QStringLiteral("lbPreview"));
    lbPreview->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    lbPreview->setFont(font);
    auto* barLayout = new QVBoxLayout(shPreview);
    barLayout->addWidget(lbPreview);
    auto* panelLayout = new QVBoxLayout(PreviewPanel);
    panelLayout->addWidget(shPreview);

    auto* grid = new QGridLayout(this);
    // The switch spans both columns; the label and button pairs share the rows below it.
    grid->addWidget(HighlightCheck, 0, 0, 1, 2);
    grid->addWidget(FontColorLabel, 1, 0);
    grid->addWidget(FontColorBtn, 1, 1);
    grid->addWidget(BkgndColorLabel, 2, 0);
    grid->addWidget(BkgndColorBtn, 2, 1);
    grid->addWidget(PreviewPanel, 3, 0, 1, 2);
}

void THighlightSettingsBox::Show(bool highlight, TColorRef fontColor, TColorRef bkColor)
{
    {
        // Blocked so that the page's toggled handler does not run while values are only being
        // displayed. The scope ends here, so only the switch is blocked.
        const QSignalBlocker block(HighlightCheck);
        HighlightCheck->setChecked(highlight);
    }
    FontColorBtn->SetColor(ColorFromRef(fontColor));
    BkgndColorBtn->SetColor(ColorFromRef(bkColor));
    SetPreviewFont(fontColor);
    SetPreviewBackground(bkColor);
    // Needed here because the blocked switch did not run the handler that normally enables or
    // disables the colours.
    EnableColors(highlight);
}

void THighlightSettingsBox::EnableColors(bool enabled)
{
    // The preview is left out of this list, so it keeps showing the colours even while
    // highlighting is off.
    for (QWidget* w : {static_cast<QWidget*>(FontColorLabel), static_cast<QWidget*>(FontColorBtn),
             static_cast<QWidget*>(BkgndColorLabel), static_cast<QWidget*>(BkgndColorBtn)})
        w->setEnabled(enabled);
}

void THighlightSettingsBox::SetPreviewFont(TColorRef color)
{
    QPalette palette = lbPreview->palette();
    palette.setColor(QPalette::WindowText, ColorFromRef(color));
    lbPreview->setPalette(palette);
}

void THighlightSettingsBox::SetPreviewBackground(TColorRef color)
{
    QPalette palette = shPreview->palette();
    palette.setColor(QPalette::Window, ColorFromRef(color));
    shPreview->setPalette(palette);
}

// Returns the colour in the form the settings store. It matches the value given to SetPreviewFont
// only as far as ColorFromRef and ColorToRef convert both ways without loss.
TColorRef THighlightSettingsBox::PreviewFont() const { return ColorToRef(lbPreview->palette().color(QPalette::WindowText)); }

TColorRef THighlightSettingsBox::PreviewBackground() const { return ColorToRef(shPreview->palette().color(QPalette::Window)); }
