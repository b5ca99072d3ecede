#pragma once
// The highlight group that the filter and find settings pages share: a switch, two colour
// buttons with their labels, and a preview of the two colours.
#include "ui/constraints/ConstraintWidgets.h"

class QCheckBox;
class QFrame;

struct THighlightCaptions {
    QString Check;      // the switch
    QString BkLabel;    // the label of the background colour
    QString PanelName;  // object name of the preview panel
};

class THighlightSettingsBox : public QGroupBox {
public:
    THighlightSettingsBox(const THighlightCaptions& captions, QWidget* parent);

    // Shows the values without running any handler.
    void Show(bool highlight, TColorRef fontColor, TColorRef bkColor);
    // The labels and colour buttons follow the switch; the preview stays enabled.
    void EnableColors(bool enabled);
    void SetPreviewFont(TColorRef color);
    void SetPreviewBackground(TColorRef color);
    TColorRef PreviewFont() const;
    TColorRef PreviewBackground() const;

    QCheckBox* HighlightCheck = nullptr;
    QLabel* FontColorLabel = nullptr;
    TColorButton* FontColorBtn = nullptr;
    QLabel* BkgndColorLabel = nullptr;
    TColorButton* BkgndColorBtn = nullptr;
    QFrame* PreviewPanel = nullptr;
    QFrame* shPreview = nullptr;
    QLabel* lbPreview = nullptr;
};
