#pragma once
// The find's settings (where its results go and how the live view highlights found
// events), their "Find" settings group, and the general page of the find's constraints
// dialog that edits them.
#include "ui/constraints/ConstraintWidgets.h"
#include "ui/constraints/uConstraintsForm.h"

#include <functional>

class QCheckBox;
class THighlightSettingsBox;
class TRegistry;

struct TFindSettings {
    bool InNewWnd = true;
    bool Highlight = true;
    TColorRef FontColor = 0x000000; // black
    TColorRef BkColor = 0x008000;   // green
};

extern TFindSettings WorkingFindSettings;
extern TFindSettings CommittedFindSettings;

// Runs after the settings were applied, so the live view repaints in the new colours.
extern std::function<void()> OnFindSettingsApplied;

void ApplyFindSettings();
// Both leave the registry object in "Find"; loading applies.
void LoadFindSettings(TRegistry& Registry);
void SaveFindSettings(TRegistry& Registry);

// "Find", this page, ApplyFindSettings.
extern const TGeneralConstraintsTemplate FindTemplate;

class TFindConstraintsFrame : public TConstraintsPage {
public:
    explicit TFindConstraintsFrame(TConstraintsForm& Owner);

    void FindResultsCheckClick();
    void HighlightCheckClick();
    void FontColorBtnChange();
    void BkgndColorBtnChange();
    void CheckModified();

    QLabel* TitlePanel = nullptr;
    QCheckBox* FindResultsCheck = nullptr;
    THighlightSettingsBox* Highlight = nullptr;
};
