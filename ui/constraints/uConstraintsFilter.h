#pragma once
// The filter's settings besides its constraint set (its log, and how the live view
// highlights filtered events), their "FilterSettings" settings group, and the general
// page of the filter's constraints dialog that edits them.
#include "ui/constraints/ConstraintWidgets.h"
#include "ui/constraints/uConstraintsForm.h"

#include <QString>

#include <functional>

class CFilterSvc;
class QCheckBox;
class QPushButton;
class THighlightSettingsBox;
class TRegistry;

struct TFilterSettings {
    bool Log = false;
    QString FilterFile;
    bool Highlight = true;
    TColorRef FontColor = 0xFFFFFF; // white
    TColorRef BkColor = 0x0000FF;   // red
};

// The defaults; the log file lies in the program's data folder.
TFilterSettings DefaultFilterSettings();

// Edited by the page, loaded from and saved to the settings.
extern TFilterSettings WorkingFilterSettings;
// Read by the rest of the program; written only by ApplyFilterSettings.
extern TFilterSettings CommittedFilterSettings;

// Runs after the settings were applied, so the live view repaints in the new colours.
extern std::function<void()> OnFilterSettingsApplied;

// Working over committed (colours only while highlighting is on), then the log to the
// filter service (which may be null).
void ApplyFilterSettings(CFilterSvc* Filter);
// Both leave the registry object in "FilterSettings". Loading applies, then switches the
// filter on when it was on at the last exit and all its conditions could be read. When
// they could not, the filter stays off, and saving leaves the stored switch as it is until
// the user switches the filter, and the stored conditions until the user switches or edits.
void LoadFilterSettings(TRegistry& Registry, CFilterSvc* Filter);
void SaveFilterSettings(TRegistry& Registry, CFilterSvc* Filter);

// "Filter Settings", this page, ApplyFilterSettings on Filter.
TGeneralConstraintsTemplate FilterTemplate(CFilterSvc* Filter);

class TFilterConstraintsFrame : public TConstraintsPage {
public:
    explicit TFilterConstraintsFrame(TConstraintsForm& Owner);

    void FilterLogCheckClick();
    void FilterLogEditChange();
    void btnLogBrowseClick();
    void HighlightCheckClick();
    void FontColorBtnChange();
    void BkgndColorBtnChange();
    void CheckModified();

    QLabel* TitlePanel = nullptr;
    QCheckBox* FilterLogCheck = nullptr;
    QLineEdit* FilterLogEdit = nullptr;
    QPushButton* btnLogBrowse = nullptr;
    THighlightSettingsBox* Highlight = nullptr;
};
