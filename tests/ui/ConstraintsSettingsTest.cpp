/*
 * Tests for the filter and find settings: loading them from a fake settings store, saving them
 * back, and editing them on the pages of the constraints editor. Each kind of settings has two
 * copies. The working copy is what the editor edits and what save writes. The committed copy is
 * what load, Apply and OK produce. The tests check three things: Cancel puts the working copy
 * back, colours reach the committed copy only while highlighting is on, and each apply calls the
 * applied hook once, which the fixtures count as a repaint.
 */
#include "ui/ConstraintsFixture.h"
#include "ui/ModalDriver.h"

#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "platform/SettingsStore.h"
#include "ui/constraints/HighlightSettingsBox.h"
#include "ui/constraints/uConstraintsFilter.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/constraints/uConstraintsIP.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Root key that every load and save opens. The groups "FilterSettings" and "Find" are created
// below it, and the leading backslash does not appear in the path the registry reports.
const QString kRoot = QStringLiteral("\\Software\\Holmbridge\\Vestrel");

// Builds a monitoring service over a fake capture and a filter service on top of it, because
// loading, saving and applying read or set that filter's Active and log state.
class FilterSettingsTest : public ConstraintsFixture {
protected:
    // Declared before Mon, so it is destroyed after the service that was given its address.
    FakePacketCapture Capture;
    std::unique_ptr<CMonitoringSvc> Mon;
    std::unique_ptr<CFilterSvc> Filter;
    FakeSettingsStore Store;
    QTemporaryDir Dir;
    // Counts calls of the applied hook. A single Load already counts one.
    int Repaints = 0;

    void SetUp() override
    {
        TMonitoringPlatform platform;
        platform.Capture = &Capture;
        // Only the capture is set in the platform struct; the other three constructor arguments
        // are null.
        Mon = std::make_unique<CMonitoringSvc>(nullptr, nullptr, nullptr, platform);
        Filter = std::make_unique<CFilterSvc>(*Mon);
        // Both copies start equal to the defaults, so no test begins with a pending edit.
        WorkingFilterSettings = CommittedFilterSettings = DefaultFilterSettings();
        OnFilterSettingsApplied = [this] { ++Repaints; };
    }

    void TearDown() override
    {
        // The hook captures this, so it is cleared before the services go and before the base
        // teardown runs.
        OnFilterSettingsApplied = nullptr;
        // Filter was built from *Mon, so it is released first.
        Filter.reset();
        Mon.reset();
        ConstraintsFixture::TearDown();
    }

    // Writes values into the group before a load.
    void Stored(const std::function<void(TRegistry&)>& write)
    {
        // Opens the group itself, creating it if needed, so the test can write raw values that
        // Load will later find.
        TRegistry reg(Store);
        reg.OpenKey(kRoot + QStringLiteral("\\FilterSettings"), true);
        write(reg);
    }

    void Load()
    {
        // Load is given the root key. LoadFilterSettings must leave the registry positioned on its
        // FilterSettings subkey, and the check below enforces that.
        TRegistry reg(Store);
        reg.OpenKey(kRoot, true);
        LoadFilterSettings(reg, Filter.get());
        EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\FilterSettings");
    }

    // Works the filter page of an editor run on the filter's constraints; true when OK.
    bool OnFilterPage(const std::function<void(TConstraintsForm&, TFilterConstraintsFrame&)>& work)
    {
        // Returns what RunEditor returns, which is true when the dialog closed with OK. If the
        // current page is not the filter frame, the fatal assertion returns from the lambda only,
        // so work is skipped.
        return RunEditor(Filter->Constraints(), FilterTemplate(Filter.get()), [&](TConstraintsForm& form) {
            auto* page = dynamic_cast<TFilterConstraintsFrame*>(form.CurrentPage());
            ASSERT_NE(page, nullptr);
            work(form, *page);
        });
    }
};

// With nothing stored, every value falls back to a default, the filter stays off, and the load
// still applies once.
TEST_F(FilterSettingsTest, AnEmptyGroupGivesTheDefaults)
{
    Load();
    EXPECT_FALSE(CommittedFilterSettings.Log);
    EXPECT_TRUE(CommittedFilterSettings.FilterFile.endsWith("/Vestrel/filter.log"));
    EXPECT_TRUE(CommittedFilterSettings.Highlight);
    EXPECT_EQ(CommittedFilterSettings.FontColor, 0xFFFFFFu);
    EXPECT_EQ(CommittedFilterSettings.BkColor, 0x0000FFu);
    EXPECT_FALSE(Filter->Active());
    EXPECT_FALSE(Filter->LogActive());
    EXPECT_EQ(Repaints, 1);
}

TEST_F(FilterSettingsTest, AFilterOnAtExitIsOnAgainWithItsLogOpen)
{
    const QString file = Dir.filePath(QStringLiteral("sub/filter.log"));
    Stored([&](TRegistry& reg) {
        reg.WriteBool(QStringLiteral("Active"), true);
        reg.WriteBool(QStringLiteral("Log"), true);
        reg.WriteString(QStringLiteral("FilterFile"), file);
        // The colours are stored together with Highlight false, to show that load keeps them apart
        // from what it applies.
        reg.WriteInteger(QStringLiteral("FontColor"), 0x123456);
        reg.WriteBool(QStringLiteral("Highlight"), false);
        reg.WriteInteger(QStringLiteral("BkColor"), 0x00FF00);
    });
    Load();
    EXPECT_TRUE(Filter->Active());
    EXPECT_TRUE(Filter->LogActive());
    EXPECT_EQ(CommittedFilterSettings.FilterFile, file);
    EXPECT_FALSE(CommittedFilterSettings.Highlight);
    // Colours are applied only with highlighting on; the working copy keeps them.
    EXPECT_EQ(CommittedFilterSettings.FontColor, 0xFFFFFFu);
    EXPECT_EQ(WorkingFilterSettings.FontColor, 0x123456u);
    EXPECT_EQ(WorkingFilterSettings.BkColor, 0x00FF00u);
}

// Each value is written with the wrong type. For example, an expand string is not accepted for
// FilterFile, and the string "1" is not accepted for the booleans. Each one therefore keeps its
// default.
TEST_F(FilterSettingsTest, ValuesOfAnotherTypeAreIgnored)
{
    Stored([&](TRegistry& reg) {
        reg.WriteExpandString(QStringLiteral("FilterFile"), QStringLiteral("/tmp/other.log"));
        reg.WriteString(QStringLiteral("Log"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("Active"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("BkColor"), QStringLiteral("255"));
    });
    Load();
    EXPECT_EQ(CommittedFilterSettings.FilterFile, DefaultFilterSettings().FilterFile);
    EXPECT_FALSE(CommittedFilterSettings.Log);
    EXPECT_FALSE(Filter->Active());
    EXPECT_EQ(CommittedFilterSettings.BkColor, 0x0000FFu);
}

// Save writes the working copy, not the committed one, plus the filter's own Active flag.
TEST_F(FilterSettingsTest, SaveWritesTheWorkingCopyAndTheFilterState)
{
    WorkingFilterSettings.Log = true;
    WorkingFilterSettings.FilterFile = QStringLiteral("/x/f.log");
    WorkingFilterSettings.Highlight = false;
    WorkingFilterSettings.FontColor = 0xABCDEF;
    WorkingFilterSettings.BkColor = 0x010203;
    Filter->SetActive(true);
    {
        TRegistry reg(Store);
        reg.OpenKey(kRoot, true);
        SaveFilterSettings(reg, Filter.get());
    }
    TRegistry reg(Store);
    reg.OpenKey(kRoot + QStringLiteral("\\FilterSettings"), false);
    // The order of the value names is checked, so reordering the writes in SaveFilterSettings
    // fails this test.
    EXPECT_EQ(reg.GetValueNames(), QStringList({"Active", "Log", "FilterFile", "Highlight", "FontColor", "BkColor"}));
    // FilterFile must be stored as a plain string, because load rejects an expand string.
    EXPECT_EQ(reg.GetDataType(QStringLiteral("FilterFile")), TRegDataType::rdString);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Active")));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Log")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("FilterFile")), "/x/f.log");
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("Highlight")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("FontColor")), 0xABCDEF);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("BkColor")), 0x010203);
}

// Opening the page copies the committed settings over the working copy. The stale 0x111111 is
// replaced by the committed 0xFFFFFF.
TEST_F(FilterSettingsTest, ThePageShowsTheAppliedSettings)
{
    CommittedFilterSettings.Log = true;
    CommittedFilterSettings.FilterFile = QStringLiteral("/var/log/f.log");
    CommittedFilterSettings.Highlight = false;
    WorkingFilterSettings.FontColor = 0x111111; // an old, cancelled edit
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        EXPECT_EQ(form.PagesTree->topLevelItem(0)->text(0), "Filter Settings");
        // The title is compared verbatim.
        EXPECT_EQ(page.TitlePanel->text(), "Основные настройки фильтров");
        EXPECT_TRUE(page.FilterLogCheck->isChecked());
        EXPECT_EQ(page.FilterLogEdit->text(), "/var/log/f.log");
        EXPECT_TRUE(page.FilterLogEdit->isEnabled());
        EXPECT_FALSE(page.Highlight->HighlightCheck->isChecked());
        // With highlighting off, the colour buttons and labels are disabled but the preview stays
        // enabled.
        EXPECT_FALSE(page.Highlight->FontColorBtn->isEnabled());
        EXPECT_FALSE(page.Highlight->BkgndColorLabel->isEnabled());
        EXPECT_TRUE(page.Highlight->shPreview->isEnabled());
        EXPECT_EQ(ColorToRef(page.Highlight->FontColorBtn->Color()), 0xFFFFFFu);
        EXPECT_EQ(page.Highlight->PreviewBackground(), 0x0000FFu);
        EXPECT_EQ(WorkingFilterSettings.FontColor, 0xFFFFFFu);
        // Apply stays disabled until an edit differs from the committed settings.
        EXPECT_FALSE(form.btnApply->isEnabled());
        // Unchecking the log disables both the file edit and its browse button.
        page.FilterLogCheck->click();
        EXPECT_FALSE(page.FilterLogEdit->isEnabled());
        EXPECT_FALSE(page.btnLogBrowse->isEnabled());
    });
}

TEST_F(FilterSettingsTest, WhatEnablesApply)
{
    struct TCase {
        const char* Name;
        std::function<void(TFilterConstraintsFrame&)> Edit;
        bool Enables;
    };
    const QString file = CommittedFilterSettings.FilterFile;
    // Only the letter case differs in the first case, yet Apply is enabled, so the file name
    // comparison is case-sensitive. In the last case white is picked while the committed font is
    // already 0xFFFFFF, and Apply stays off. This shows that values are compared, not whether a
    // pick happened.
    const TCase cases[] = {
        {"letter case of the file", [&](TFilterConstraintsFrame& p) { p.FilterLogEdit->setText(file.toUpper()); }, true},
        {"another file", [&](TFilterConstraintsFrame& p) { p.FilterLogEdit->setText(file + "x"); }, true},
        {"the log switch", [](TFilterConstraintsFrame& p) { p.FilterLogCheck->click(); }, true},
        {"one colour", [](TFilterConstraintsFrame& p) { p.Highlight->BkgndColorBtn->PickColor(Qt::blue); }, true},
        {"the same colour again", [](TFilterConstraintsFrame& p) { p.Highlight->FontColorBtn->PickColor(Qt::white); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The working copy is restored before each run, so one case's edit cannot leak into the
        // next.
        WorkingFilterSettings = CommittedFilterSettings;
        OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
            c.Edit(page);
            EXPECT_EQ(form.btnApply->isEnabled(), c.Enables);
            EXPECT_EQ(form.SettingsModified(), c.Enables);
        });
    }
}

// Colours picked with highlighting off are dropped on OK. Colours picked before highlighting is
// turned back on are kept.
TEST_F(FilterSettingsTest, ColoursChosenWhileHighlightingIsOffAreNotApplied)
{
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        page.Highlight->HighlightCheck->click();
        page.Highlight->FontColorBtn->PickColor(Qt::black);
        page.Highlight->BkgndColorBtn->PickColor(Qt::yellow);
        // The preview follows each pick even while highlighting is off. Black becomes 0x000000 and
        // yellow becomes 0x00FFFF.
        EXPECT_EQ(page.Highlight->PreviewFont(), 0x000000u);
        EXPECT_EQ(page.Highlight->PreviewBackground(), 0x00FFFFu);
        form.btnOk->click();
    });
    EXPECT_FALSE(CommittedFilterSettings.Highlight);
    EXPECT_EQ(CommittedFilterSettings.FontColor, 0xFFFFFFu);
    EXPECT_EQ(CommittedFilterSettings.BkColor, 0x0000FFu);
    // Reopening the page shows the committed background again, not the yellow that was picked and
    // dropped.
    OnFilterPage([&](TConstraintsForm&, TFilterConstraintsFrame& page) {
        EXPECT_EQ(ColorToRef(page.Highlight->BkgndColorBtn->Color()), 0x0000FFu);
    });

    // Reset so that only the third run's OK is counted.
    Repaints = 0;
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        page.Highlight->BkgndColorBtn->PickColor(Qt::yellow);
        // The yellow was picked while highlighting was still off. Turning highlighting on before
        // OK makes that pick count.
        page.Highlight->HighlightCheck->click();
        form.btnOk->click();
    });
    EXPECT_TRUE(CommittedFilterSettings.Highlight);
    EXPECT_EQ(CommittedFilterSettings.BkColor, 0x00FFFFu);
    EXPECT_EQ(Repaints, 1);
}

// Browse writes the chosen name straight into the working copy. Switching to page 2 (the IP page)
// and back to page 0 rebuilds the filter page from the working copy, so the edits are still there.
TEST_F(FilterSettingsTest, UnappliedEditsSurviveAVisitToAnotherPage)
{
    SaveName = Dir.filePath(QStringLiteral("chosen.log"));
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        page.FilterLogCheck->click();
        page.btnLogBrowse->click();
        EXPECT_EQ(WorkingFilterSettings.FilterFile, SaveName);
        ShowPage<TIPConstraintsFrame>(form, 2);
        auto& again = ShowPage<TFilterConstraintsFrame>(form, 0);
        EXPECT_TRUE(again.FilterLogCheck->isChecked());
        EXPECT_EQ(again.FilterLogEdit->text(), SaveName);
        form.btnApply->click();
    });
    EXPECT_TRUE(CommittedFilterSettings.Log);
    EXPECT_TRUE(Filter->LogActive());
}

TEST_F(FilterSettingsTest, CancelChangesNothingNowOrAtTheNextStart)
{
    // Stored with highlighting off: colours that were never applied.
    WorkingFilterSettings.Highlight = false;
    WorkingFilterSettings.FontColor = 0x123456;
    // This applies a working copy with highlighting off and a font colour of 0x123456. The
    // snapshot taken next is what a Cancel must restore.
    ApplyFilterSettings(Filter.get());
    const TFilterSettings before = WorkingFilterSettings;
    // Compares the five stored fields one by one.
    auto same = [](const TFilterSettings& a, const TFilterSettings& b) {
        return a.Log == b.Log && a.FilterFile == b.FilterFile && a.Highlight == b.Highlight && a.FontColor == b.FontColor
            && a.BkColor == b.BkColor;
    };
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        page.FilterLogCheck->click();
        page.FilterLogEdit->setText(QStringLiteral("/tmp/cancelled.log"));
        form.btnCancel->click();
    });
    EXPECT_FALSE(CommittedFilterSettings.Log);
    EXPECT_FALSE(Filter->LogActive());
    // The working copy is what gets saved at exit, so Cancel must restore it as well as the
    // committed copy.
    EXPECT_TRUE(same(WorkingFilterSettings, before)) << "nothing cancelled is written at exit";

    // What Apply took stays; what came after it goes.
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        page.Highlight->HighlightCheck->click();
        form.btnApply->click();
        page.FilterLogCheck->click();
        form.btnCancel->click();
    });
    EXPECT_TRUE(CommittedFilterSettings.Highlight);
    EXPECT_TRUE(WorkingFilterSettings.Highlight);
    EXPECT_FALSE(WorkingFilterSettings.Log);
    EXPECT_FALSE(CommittedFilterSettings.Log);
}

// The filter log is appended to: an existing file is asked about first (never offered for
// replacing); a No leaves the dialog open, a Yes takes the file and its bytes stay.
TEST_F(FilterSettingsTest, TheBrowseButtonAsksBeforeTakingAnExistingLogAndNeverReplacesIt)
{
    // The file already holds bytes, so the test can later show that choosing it as the log did not
    // truncate it.
    const QString existing = Dir.filePath(QStringLiteral("filter.log"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
    }
    ProgramSaveDialog = true;
    // questions counts Qt's own overwrite question, and leftOpen counts browse dialogs still open
    // after the answer.
    int questions = 0;
    int leftOpen = 0;
    OnFilterPage([&](TConstraintsForm& form, TFilterConstraintsFrame& page) {
        page.FilterLogCheck->click();
        const QString before = page.FilterLogEdit->text();
        // The program's Yes/No box is answered No, so the edit must keep its text.
        Boxes.QueueAnswer(TMsgResult::No);
        BrowseAndPick(page.btnLogBrowse, existing, questions, &leftOpen);
        EXPECT_EQ(leftOpen, 1) << "a No leaves the dialog open";
        EXPECT_EQ(page.FilterLogEdit->text(), before);
        Boxes.QueueAnswer(TMsgResult::Yes);
        BrowseAndPick(page.btnLogBrowse, existing, questions, &leftOpen);
        // A Yes closes the dialog, so leftOpen does not rise past 1.
        EXPECT_EQ(leftOpen, 1);
        EXPECT_EQ(page.FilterLogEdit->text(), existing);
        form.btnOk->click();
    });
    EXPECT_EQ(questions, 0) << "Qt's question offers to replace the file";
    // Two boxes were shown, one for each browse: the No answer and the Yes answer.
    ASSERT_EQ(Boxes.ShownCount(), 2);
    EXPECT_TRUE(Boxes.Shown()[0].Text.contains(existing));
    // A Yes/No box is used, not one that offers to replace the file.
    EXPECT_EQ(Boxes.Shown()[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(CommittedFilterSettings.FilterFile, existing);
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // OK committed the file with the log on, and the original bytes, CRLF included, are still
    // there.
    EXPECT_EQ(file.readAll(), "kept\r\n");
}

// ---------------------------------------------------------------------------------------

class FindSettingsTest : public ConstraintsFixture {
protected:
    // The find settings have no service. Load, save and apply act on the working and committed
    // copies and call the find hook.
    FakeSettingsStore Store;
    TItemConstraints Constraints;
    int Repaints = 0;

    void SetUp() override
    {
        // Each test starts from default-constructed find settings in both copies.
        WorkingFindSettings = CommittedFindSettings = TFindSettings();
        OnFindSettingsApplied = [this] { ++Repaints; };
    }
    void TearDown() override
    {
        OnFindSettingsApplied = nullptr;
        ConstraintsFixture::TearDown();
    }
    void Load()
    {
        TRegistry reg(Store);
        reg.OpenKey(kRoot, true);
        LoadFindSettings(reg);
    }
};

// An empty store yields InNewWnd on, highlighting on, a font of 0 and a background of 0x008000. A
// Highlight written as a string is ignored, so it stays on. Each Load applies once, which gives
// two repaints.
TEST_F(FindSettingsTest, LoadTakesDWordValuesOnly)
{
    Load();
    EXPECT_TRUE(CommittedFindSettings.InNewWnd);
    EXPECT_TRUE(CommittedFindSettings.Highlight);
    EXPECT_EQ(CommittedFindSettings.FontColor, 0u);
    EXPECT_EQ(CommittedFindSettings.BkColor, 0x008000u);
    {
        TRegistry reg(Store);
        reg.OpenKey(kRoot + QStringLiteral("\\Find"), true);
        reg.WriteBool(QStringLiteral("InNewWnd"), false);
        reg.WriteString(QStringLiteral("Highlight"), QStringLiteral("0"));
        reg.WriteInteger(QStringLiteral("BkColor"), 0x0000AA);
    }
    Load();
    EXPECT_FALSE(CommittedFindSettings.InNewWnd);
    EXPECT_TRUE(CommittedFindSettings.Highlight);
    EXPECT_EQ(CommittedFindSettings.BkColor, 0x0000AAu);
    EXPECT_EQ(Repaints, 2);

    // Save writes the working copy, so this unapplied font colour is what reaches the store.
    WorkingFindSettings.FontColor = 0x112233;
    {
        TRegistry reg(Store);
        reg.OpenKey(kRoot, true);
        SaveFindSettings(reg);
    }
    TRegistry reg(Store);
    reg.OpenKey(kRoot + QStringLiteral("\\Find"), false);
    // Value order is fixed, and Highlight is written as an integer, not as a string.
    EXPECT_EQ(reg.GetValueNames(), QStringList({"InNewWnd", "Highlight", "BkColor", "FontColor"}));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("FontColor")), 0x112233);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Highlight")), TRegDataType::rdInteger);
}

TEST_F(FindSettingsTest, CancelChangesNothingNowOrAtTheNextStart)
{
    // The background colour is stored with highlighting off, so it is kept in the working copy but
    // never applied.
    WorkingFindSettings.Highlight = false;
    WorkingFindSettings.BkColor = 0x0000AA; // stored, never applied
    ApplyFindSettings();
    RunEditor(Constraints, FindTemplate, [&](TConstraintsForm& form) {
        auto* page = dynamic_cast<TFindConstraintsFrame*>(form.CurrentPage());
        ASSERT_NE(page, nullptr);
        page->FindResultsCheck->click();
        page->Highlight->HighlightCheck->click();
        form.btnCancel->click();
    });
    EXPECT_TRUE(CommittedFindSettings.InNewWnd);
    EXPECT_TRUE(WorkingFindSettings.InNewWnd);
    EXPECT_FALSE(WorkingFindSettings.Highlight);
    EXPECT_EQ(WorkingFindSettings.BkColor, 0x0000AAu);
    // The one repaint comes from ApplyFindSettings. Cancel applies nothing.
    EXPECT_EQ(Repaints, 1);
}

TEST_F(FindSettingsTest, ThePageEditsAndAppliesTheFindSettings)
{
    const bool ok = RunEditor(Constraints, FindTemplate, [&](TConstraintsForm& form) {
        EXPECT_EQ(form.PagesTree->topLevelItem(0)->text(0), "Find");
        auto* page = dynamic_cast<TFindConstraintsFrame*>(form.CurrentPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->TitlePanel->text(), "Основные настройки поиска");
        EXPECT_TRUE(page->FindResultsCheck->isChecked());
        EXPECT_EQ(page->Highlight->BkgndColorLabel->text(), "Задний фон");
        // The page opens with the default background of 0x008000.
        EXPECT_EQ(page->Highlight->PreviewBackground(), 0x008000u);
        page->FindResultsCheck->click();
        EXPECT_TRUE(form.btnApply->isEnabled());
        page->Highlight->FontColorBtn->PickColor(Qt::red);
        // Qt::red becomes 0x0000FF, with red in the low byte, which is the layout every colour
        // test here assumes.
        EXPECT_EQ(page->Highlight->PreviewFont(), 0x0000FFu);
        form.btnOk->click();
    });
    // RunEditor reports true because the dialog closed with OK, which applied once.
    EXPECT_TRUE(ok);
    EXPECT_FALSE(CommittedFindSettings.InNewWnd);
    EXPECT_EQ(CommittedFindSettings.FontColor, 0x0000FFu);
    EXPECT_EQ(Repaints, 1);
}

} // namespace
