/*
 * Keeps working and committed copies of the find settings, just as the filter's settings are kept,
 * but with no log and no held-back state. ApplyFindSettings copies working to committed, with the
 * colours only while highlighting is on, then runs the optional callback. Load reads the "Find"
 * group and the find constraints into the working copy and applies. Save writes the working copy
 * and the constraints. FindTemplate gives the constraints dialog the page, the apply step and a
 * snapshot of the working copy. The page follows the filter page: it fills from the working copy,
 * and each handler updates one field and calls CheckModified.
 */
#include "ui/constraints/uConstraintsFind.h"

#include "filtering/ConstraintsSettings.h"
#include "filtering/FindItems.h"
#include "platform/SettingsStore.h"
#include "ui/constraints/HighlightSettingsBox.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

// Both copies start from TFindSettings' member defaults.
TFindSettings WorkingFindSettings;
TFindSettings CommittedFindSettings;
std::function<void()> OnFindSettingsApplied;

void ApplyFindSettings()
{
    CommittedFindSettings.InNewWnd = WorkingFindSettings.InNewWnd;
    CommittedFindSettings.Highlight = WorkingFindSettings.Highlight;
    // Colours picked while highlighting is off stay in the working copy only.
    if (CommittedFindSettings.Highlight) {
        CommittedFindSettings.FontColor = WorkingFindSettings.FontColor;
        CommittedFindSettings.BkColor = WorkingFindSettings.BkColor;
    }
    // Optional; nothing happens when it is empty.
    if (OnFindSettingsApplied)
        OnFindSettingsApplied();
}

namespace {

const QString kGroup = QStringLiteral("Find");

QWidget* CreateFindPage(TConstraintsForm& Owner) { return new TFindConstraintsFrame(Owner); }

} // namespace

void LoadFindSettings(TRegistry& Registry)
{
    Registry.OpenKey(kGroup, true);
    ReadStoredBool(Registry, QStringLiteral("InNewWnd"), WorkingFindSettings.InNewWnd);
    ReadStoredBool(Registry, QStringLiteral("Highlight"), WorkingFindSettings.Highlight);
    ReadStoredInteger(Registry, QStringLiteral("FontColor"), WorkingFindSettings.FontColor);
    ReadStoredInteger(Registry, QStringLiteral("BkColor"), WorkingFindSettings.BkColor);
    // With no find constraint set, the constraints are neither loaded nor saved. The result of
    // loading is not checked here.
    if (FindConstraints)
        LoadStoredConstraints(Registry, *FindConstraints);
    // Applied after reading, so the committed copy reflects the stored values at once.
    ApplyFindSettings();
}

void SaveFindSettings(TRegistry& Registry)
{
    Registry.OpenKey(kGroup, true);
    Registry.WriteBool(QStringLiteral("InNewWnd"), WorkingFindSettings.InNewWnd);
    Registry.WriteBool(QStringLiteral("Highlight"), WorkingFindSettings.Highlight);
    Registry.WriteInteger(QStringLiteral("FontColor"), int(WorkingFindSettings.FontColor));
    Registry.WriteInteger(QStringLiteral("BkColor"), int(WorkingFindSettings.BkColor));
    if (FindConstraints)
        SaveStoredConstraints(Registry, *FindConstraints);
}

// Built once at namespace scope. Each call of the snapshot function copies the working settings
// and returns a closure that restores them.
const TGeneralConstraintsTemplate FindTemplate {QStringLiteral("Find"), CreateFindPage, ApplyFindSettings, [] {
    return std::function<void()>([kept = WorkingFindSettings] { WorkingFindSettings = kept; });
}};

TFindConstraintsFrame::TFindConstraintsFrame(TConstraintsForm& Owner) : TConstraintsPage(Owner)
{
    setObjectName(QStringLiteral("FindConstraintsFrame"));
    TitlePanel = MakeTitlePanel(QStringLiteral("Основные настройки поиска"), this);
    FindResultsCheck = new QCheckBox(QStringLiteral("Открыть результат в новом окне"), this);
    FindResultsCheck->setObjectName(QStringLiteral("FindResultsCheck"));
    Highlight = new THighlightSettingsBox({QStringLiteral("Выделений элементов поиска в мониторинге"),
                                              QStringLiteral("Задний фон"), QStringLiteral("HighlightPanel")},
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TitlePanel);
    layout->addWidget(FindResultsCheck);
    layout->addWidget(Highlight);
    layout->addStretch(1);

    // A page opened again before its changes were applied keeps the working copy instead of
    // resetting it.
    if (!ConstraintsForm().SettingsModified())
        WorkingFindSettings = CommittedFindSettings;
    const TFindSettings& w = WorkingFindSettings;
    {
        // Blocked so that showing the value does not run FindResultsCheckClick.
        const QSignalBlocker block(FindResultsCheck);
        FindResultsCheck->setChecked(w.InNewWnd);
    }
    // Show blocks the switch's signal and sets the enabled state of the colours itself.
    Highlight->Show(w.Highlight, w.FontColor, w.BkColor);

    connect(FindResultsCheck, &QCheckBox::toggled, this, &TFindConstraintsFrame::FindResultsCheckClick);
    connect(Highlight->HighlightCheck, &QCheckBox::toggled, this, &TFindConstraintsFrame::HighlightCheckClick);
    // The callbacks capture this. The buttons sit under the highlight box, which the page owns.
    Highlight->FontColorBtn->OnChange = [this] { FontColorBtnChange(); };
    Highlight->BkgndColorBtn->OnChange = [this] { BkgndColorBtnChange(); };
}

void TFindConstraintsFrame::FindResultsCheckClick()
{
    WorkingFindSettings.InNewWnd = FindResultsCheck->isChecked();
    CheckModified();
}

void TFindConstraintsFrame::HighlightCheckClick()
{
    WorkingFindSettings.Highlight = Highlight->HighlightCheck->isChecked();
    // The preview stays enabled; only the labels and colour buttons follow the switch.
    Highlight->EnableColors(WorkingFindSettings.Highlight);
    CheckModified();
}

void TFindConstraintsFrame::FontColorBtnChange()
{
    WorkingFindSettings.FontColor = ColorToRef(Highlight->FontColorBtn->Color());
    Highlight->SetPreviewFont(WorkingFindSettings.FontColor);
    CheckModified();
}

void TFindConstraintsFrame::BkgndColorBtnChange()
{
    WorkingFindSettings.BkColor = ColorToRef(Highlight->BkgndColorBtn->Color());
    Highlight->SetPreviewBackground(WorkingFindSettings.BkColor);
    CheckModified();
}

// Compares every field but only ever raises the form's settings flag; it never clears it.
void TFindConstraintsFrame::CheckModified()
{
    const TFindSettings& c = CommittedFindSettings;
    const TFindSettings& w = WorkingFindSettings;
    if (c.InNewWnd != w.InNewWnd || c.Highlight != w.Highlight || c.FontColor != w.FontColor || c.BkColor != w.BkColor)
        ConstraintsForm().SetSettingsModified();
}
