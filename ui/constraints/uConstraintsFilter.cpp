/*
 * Keeps two copies of the filter's log and highlight settings. The working copy is edited by the
 * page and is what Load and Save read and write. The committed copy is read by the program and
 * changed only by ApplyFilterSettings. Loading reads the settings group into the working copy,
 * loads the constraints, applies, and then switches the filter on only when it was on and every
 * condition could be read. Otherwise HeldBack records the filter so that saving can leave the
 * stored switch and conditions alone. The page copies committed into working when it opens without
 * pending changes, and each handler updates one working field and calls CheckModified.
 */
#include "ui/constraints/uConstraintsFilter.h"

#include "filtering/ConstraintsSettings.h"
#include "filtering/FilteringSvc.h"
#include "platform/SettingsStore.h"
#include "ui/constraints/HighlightSettingsBox.h"
#include "ui/OptionSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TFilterSettings DefaultFilterSettings()
{
    TFilterSettings settings;
    settings.FilterFile = DefaultDataFile(QStringLiteral("filter.log"));
    return settings;
}

// Both copies start as the defaults when the program is statically initialised.
TFilterSettings WorkingFilterSettings = DefaultFilterSettings();
TFilterSettings CommittedFilterSettings = DefaultFilterSettings();
std::function<void()> OnFilterSettingsApplied;

void ApplyFilterSettings(CFilterSvc* Filter)
{
    // The log switch and file name are committed whether or not a filter service is given.
    CommittedFilterSettings.Log = WorkingFilterSettings.Log;
    CommittedFilterSettings.FilterFile = WorkingFilterSettings.FilterFile;
    if (Filter) {
        // The log's folder is made when missing, as the program's data folder is.
        if (CommittedFilterSettings.Log)
            QDir().mkpath(QFileInfo(CommittedFilterSettings.FilterFile).absolutePath());
        Filter->SetLogFile(CommittedFilterSettings.Log, CommittedFilterSettings.FilterFile);
    }
    // For example, if the user picks green while highlighting is off, applying keeps the old
    // committed colour and leaves green in the working copy. Switching highlighting on later and
    // applying commits green.
    CommittedFilterSettings.Highlight = WorkingFilterSettings.Highlight;
    // Colours picked while highlighting is off do not reach the live view.
    if (CommittedFilterSettings.Highlight) {
        CommittedFilterSettings.FontColor = WorkingFilterSettings.FontColor;
        CommittedFilterSettings.BkColor = WorkingFilterSettings.BkColor;
    }
    if (OnFilterSettingsApplied)
        OnFilterSettingsApplied();
}

namespace {

const QString kGroup = QStringLiteral("FilterSettings");

// A filter that was on at the last exit but stays off because some of its conditions could
// not be read. Until the user switches it, exit leaves the stored switch as it is; until
// the user switches it or edits its conditions, the stored conditions too, unreadable
// ones included: once they are mended in the file, the filter comes back on.
struct THeldBackFilter {
    // Cleared on every load; set only when an active filter's conditions could not all be read.
    bool Held = false;
    // When the filter's current count differs from this one, the user has switched the filter
    // since loading.
    int Switches = 0;  // the filter's switch count when it was held back
    // A copy used by saving to tell whether the user edited the conditions after the hold.
    TItemConstraints Conditions;  // as read
};
THeldBackFilter HeldBack;

} // namespace

void LoadFilterSettings(TRegistry& Registry, CFilterSvc* Filter)
{
    Registry.OpenKey(kGroup, true);
    // A local variable, not a field of the settings: the stored switch goes to the filter service,
    // and only when loading allows it.
    bool active = false;
    ReadStoredBool(Registry, QStringLiteral("Active"), active);
    ReadStoredBool(Registry, QStringLiteral("Log"), WorkingFilterSettings.Log);
    ReadStoredString(Registry, QStringLiteral("FilterFile"), WorkingFilterSettings.FilterFile);
    ReadStoredBool(Registry, QStringLiteral("Highlight"), WorkingFilterSettings.Highlight);
    ReadStoredInteger(Registry, QStringLiteral("FontColor"), WorkingFilterSettings.FontColor);
    ReadStoredInteger(Registry, QStringLiteral("BkColor"), WorkingFilterSettings.BkColor);
    // With no filter service there are no conditions to read, so this counts as a success.
    const bool conditionsRead = !Filter || LoadStoredConstraints(Registry, Filter->Constraints());
    // Applied before the filter is switched on, so the log file is already set when the filter
    // starts.
    ApplyFilterSettings(Filter);
    HeldBack.Held = false;
    if (!active || !Filter)
        return;
    // Without all of its conditions the filter would take events the user's filter would not.
    if (conditionsRead) {
        // The hold stays cleared, so saving writes the switch and the conditions as usual.
        Filter->SetActive(true);
        return;
    }
    HeldBack.Held = true;
    HeldBack.Switches = Filter->Switches();
    HeldBack.Conditions.Assign(Filter->Constraints());
}

void SaveFilterSettings(TRegistry& Registry, CFilterSvc* Filter)
{
    Registry.OpenKey(kGroup, true);
    // True when there is no hold or no filter, or when the switch count has moved. For example,
    // held at count 3, the user switches on and off, the count reaches 5, and Active is written as
    // false.
    const bool switched = !HeldBack.Held || !Filter || Filter->Switches() != HeldBack.Switches;
    if (switched)
        Registry.WriteBool(QStringLiteral("Active"), Filter && Filter->Active());
    Registry.WriteBool(QStringLiteral("Log"), WorkingFilterSettings.Log);
    Registry.WriteString(QStringLiteral("FilterFile"), WorkingFilterSettings.FilterFile);
    Registry.WriteBool(QStringLiteral("Highlight"), WorkingFilterSettings.Highlight);
    Registry.WriteInteger(QStringLiteral("FontColor"), int(WorkingFilterSettings.FontColor));
    Registry.WriteInteger(QStringLiteral("BkColor"), int(WorkingFilterSettings.BkColor));
    // With no hold, switched is true, so the conditions are always written. With a hold, they are
    // written only after a switch or an edit.
    if (Filter && (switched || !SameStoredConstraints(Filter->Constraints(), HeldBack.Conditions)))
        SaveStoredConstraints(Registry, Filter->Constraints());
}

namespace {

QWidget* CreateFilterPage(TConstraintsForm& Owner) { return new TFilterConstraintsFrame(Owner); }

} // namespace

TGeneralConstraintsTemplate FilterTemplate(CFilterSvc* Filter)
{
    // Gives the dialog a title, a page factory, an apply step bound to Filter, and a snapshot
    // function. Each call of the snapshot function copies the working settings and returns a
    // closure that puts that copy back.
    return {QStringLiteral("Filter Settings"), CreateFilterPage, [Filter] { ApplyFilterSettings(Filter); }, [] {
                return std::function<void()>([kept = WorkingFilterSettings] { WorkingFilterSettings = kept; });
            }};
}

TFilterConstraintsFrame::TFilterConstraintsFrame(TConstraintsForm& Owner) : TConstraintsPage(Owner)
{
    setObjectName(QStringLiteral("FilterConstraintsFrame"));
    setMinimumSize(360, 305);
    TitlePanel = MakeTitlePanel(QStringLiteral("Основные настройки фильтров"), this);
    FilterLogCheck = new QCheckBox(QStringLiteral("Сохранять информацию из фильтра в файл"), this);
    FilterLogCheck->setObjectName(QStringLiteral("FilterLogCheck"));
    FilterLogEdit = new QLineEdit(this);
    FilterLogEdit->setObjectName(QStringLiteral("FilterLogEdit"));
    btnLogBrowse = new QPushButton(QStringLiteral("..."), this);
    btnLogBrowse->setObjectName(QStringLiteral("btnLogBrowse"));
    btnLogBrowse->setFixedWidth(30);
    Highlight = new THighlightSettingsBox(
        {QStringLiteral("Выделение фильтров в мониторинге"), QStringLiteral("Задний цвет"), QStringLiteral("MyPanel")},
        this);

    auto* logRow = new QHBoxLayout;
    logRow->addWidget(FilterLogEdit, 1);
    logRow->addWidget(btnLogBrowse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TitlePanel);
    layout->addWidget(FilterLogCheck);
    layout->addLayout(logRow);
    layout->addWidget(Highlight);
    layout->addStretch(1);

    // A page shown again before its changes were applied keeps them.
    if (!ConstraintsForm().SettingsModified())
        WorkingFilterSettings = CommittedFilterSettings;
    const TFilterSettings& w = WorkingFilterSettings;
    {
        // Blocked so that filling the controls does not run handlers that would call
        // CheckModified.
        const QSignalBlocker blockCheck(FilterLogCheck);
        const QSignalBlocker blockEdit(FilterLogEdit);
        FilterLogCheck->setChecked(w.Log);
        FilterLogEdit->setText(w.FilterFile);
    }
    // Set by hand because the blocked check box did not run FilterLogCheckClick.
    FilterLogEdit->setEnabled(w.Log);
    btnLogBrowse->setEnabled(w.Log);
    Highlight->Show(w.Highlight, w.FontColor, w.BkColor);

    connect(FilterLogCheck, &QCheckBox::toggled, this, &TFilterConstraintsFrame::FilterLogCheckClick);
    connect(FilterLogEdit, &QLineEdit::textChanged, this, &TFilterConstraintsFrame::FilterLogEditChange);
    connect(btnLogBrowse, &QPushButton::clicked, this, &TFilterConstraintsFrame::btnLogBrowseClick);
    connect(Highlight->HighlightCheck, &QCheckBox::toggled, this, &TFilterConstraintsFrame::HighlightCheckClick);
    // The callbacks capture this. The buttons are children of the highlight box, which is a child
    // of the page, so they go away together with the page.
    Highlight->FontColorBtn->OnChange = [this] { FontColorBtnChange(); };
    Highlight->BkgndColorBtn->OnChange = [this] { BkgndColorBtnChange(); };
}

void TFilterConstraintsFrame::FilterLogCheckClick()
{
    WorkingFilterSettings.Log = FilterLogCheck->isChecked();
    FilterLogEdit->setEnabled(WorkingFilterSettings.Log);
    btnLogBrowse->setEnabled(WorkingFilterSettings.Log);
    CheckModified();
}

void TFilterConstraintsFrame::FilterLogEditChange()
{
    WorkingFilterSettings.FilterFile = FilterLogEdit->text();
    CheckModified();
}

void TFilterConstraintsFrame::btnLogBrowseClick()
{
    // An empty name means the user cancelled, and the field keeps its text. Setting a new text
    // emits textChanged, so FilterLogEditChange stores it.
    const QString name = ConstraintsForm().Env().AskSaveFileName(FilterLogEdit->text());
    if (!name.isEmpty())
        FilterLogEdit->setText(name);
}

void TFilterConstraintsFrame::HighlightCheckClick()
{
    WorkingFilterSettings.Highlight = Highlight->HighlightCheck->isChecked();
    // Only the labels and buttons follow the switch; the preview keeps showing the working
    // colours.
    Highlight->EnableColors(WorkingFilterSettings.Highlight);
    CheckModified();
}

void TFilterConstraintsFrame::FontColorBtnChange()
{
    // The colour is stored in settings form and then shown in the preview, so the preview and the
    // working copy agree.
    WorkingFilterSettings.FontColor = ColorToRef(Highlight->FontColorBtn->Color());
    Highlight->SetPreviewFont(WorkingFilterSettings.FontColor);
    CheckModified();
}

void TFilterConstraintsFrame::BkgndColorBtnChange()
{
    WorkingFilterSettings.BkColor = ColorToRef(Highlight->BkgndColorBtn->Color());
    Highlight->SetPreviewBackground(WorkingFilterSettings.BkColor);
    CheckModified();
}

// Only ever raises the form's settings flag. Returning every field to its committed value does not
// clear it.
void TFilterConstraintsFrame::CheckModified()
{
    const TFilterSettings& c = CommittedFilterSettings;
    const TFilterSettings& w = WorkingFilterSettings;
    // File names are Linux paths: letter case makes another file.
    const bool modified = c.Log != w.Log || c.FilterFile != w.FilterFile
        || c.Highlight != w.Highlight || c.FontColor != w.FontColor || c.BkColor != w.BkColor;
    if (modified)
        ConstraintsForm().SetSettingsModified();
}
