// The main window's event views beyond the live one: the filtered view, windows opened on
// a file and on a find's results, and saving the filtered journal.
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_SettingsStore.h"
#include "support/ItemListSource.h"
#include "ui/main/uFilterFrame.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/main/uMainForm.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/EventWindowTestSupport.h"
#include "ui/FakeMainFormEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A live list and a filter service, no capture; the filtered view's settings group as the
// program has it.
class TViewsEnv : public TFakeMainFormEnv {
public:
    std::vector<TSettingsGroupSlot> SettingsGroups() override
    {
        // The filtered view's layout is stored in a group named "Filtering". The last test opens
        // that key directly, and a second form reads it back through LoadFilterViewSettings.
        return {{"Filtering", LoadFilterViewSettings, SaveFilterViewSettings}};
    }
    // The machine's own translations, as the window has them.
    QString LocalesFolder() override { return TMainFormEnv::LocalesFolder(); }
};

// Writes event lines, in the order given.
void WriteEvents(const QString& fileName, const std::vector<TTestItemFields>& rows, const QByteArray& tail = {})
{
    QFile out(fileName);
    // ASSERT_TRUE returns from this void helper on failure, so no rows are written to a file that
    // did not open.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const TTestItemFields& fields : rows)
        MakeTestItem(fields)->SaveToStream(out);
    // The tail goes after the whole lines exactly as given. A test uses it to leave a partial last
    // line.
    out.write(tail);
}

class MainFormViewsTest : public ::testing::Test {
protected:
    // SavedSettings is built from the global FilterViewSettings before the body resets that global
    // to defaults, so each test starts from a default filtered-view layout, and the destructor can
    // put the earlier value back.
    MainFormViewsTest() : SavedSettings(FilterViewSettings)
    {
        FilterViewSettings = TItemsViewSettings();
        // The form holds the Env it is given, so Env is declared before Form and is destroyed
        // after it.
        Form = std::make_unique<TMainForm>(Env);
        EXPECT_TRUE(Form->FormCreate());
    }
    // The form is destroyed before the global is restored, so anything the form does with
    // FilterViewSettings while it is torn down cannot overwrite the restored value.
    ~MainFormViewsTest() override
    {
        Form.reset();
        FilterViewSettings = SavedSettings;
    }

    // Loads events into the live list, oldest first, as one arrival.
    void AddLive(const std::vector<TTestItemFields>& rows)
    {
        // The rows are reversed so the file holds the newest event first; for example, {a, b} is
        // written as b then a. The live list then loads them as one batch.
        std::vector<TTestItemFields> newestFirst(rows.rbegin(), rows.rend());
        const QString name = Dir.filePath("live.txt");
        WriteEvents(name, newestFirst);
        QFile in(name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        Env.Mon->LoadFromStream(in);
    }

    // These are the filtered-view settings that were in force before the test, and the destructor
    // restores them.
    TItemsViewSettings SavedSettings;
    QTemporaryDir Dir;
    TViewsEnv Env;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(MainFormViewsTest, TheFilterSwitchShowsTheFilteredViewAndEveryWayBackKeepsItsLayout)
{
    Form->UpdateActions();
    EXPECT_TRUE(Form->aFilterMode->isEnabled());
    // Express button 2 must be usable wherever aFilterMode is, because it switches to the same
    // view.
    EXPECT_TRUE(Form->ExpressButtons[2]->isEnabled());
    Form->aFilterMode->trigger();
    ASSERT_EQ(Form->CurrentViewKind(), TViewKind::Filter);
    ASSERT_NE(Form->FilterView(), nullptr);
    EXPECT_EQ(Form->MonitoringView(), nullptr);
    EXPECT_TRUE(Form->aFilterMode->isChecked());
    EXPECT_TRUE(Form->ExpressButtons[2]->isChecked());
    EXPECT_FALSE(Form->ExpressButtons[0]->isChecked());
    // While the filtered view is shown, it is attached to the service's change callback.
    EXPECT_TRUE(Env.FilterSvc->OnChanged);
    // The filtered view's save entry is the form's aSaveFilter action, not a copy of it.
    EXPECT_EQ(Form->FilterView()->lcSave, Form->aSaveFilter);

    Form->FilterView()->ListLog->SetSortOrder(3, true);
    Form->FilterView()->ListLog->horizontalHeader()->resizeSection(0, 88);
    // Going back to the live view frees the filtered view. Its handlers must be cleared so the
    // service never calls into a deleted frame.
    Form->aMainMode->trigger();
    EXPECT_EQ(Form->CurrentViewKind(), TViewKind::Monitoring);
    EXPECT_FALSE(Env.FilterSvc->OnChanged) << "the freed view left the service's slots";
    EXPECT_FALSE(Env.FilterSvc->OnClear);

    // The sort column 3 and the 88-pixel width come back only if freeing the view stored its
    // layout in FilterViewSettings and the new view applied it.
    Form->ExpressButtons[2]->click();
    ASSERT_NE(Form->FilterView(), nullptr);
    EXPECT_EQ(FilterViewSettings.OrderColumn, 3);
    EXPECT_EQ(Form->FilterView()->ListLog->horizontalHeader()->sortIndicatorSection(), 3);
    EXPECT_EQ(Form->FilterView()->ListLog->columnWidth(0), 88);

    // The computers panel switched on from here brings the live view back.
    if (ViewComputers)
        Form->aShowComputers->trigger();
    // When the panel is already on, one trigger first turns it off, so this trigger always turns
    // it on. Turning it on switches the window to the live view.
    Form->aShowComputers->trigger();
    EXPECT_EQ(Form->CurrentViewKind(), TViewKind::Monitoring);
}

TEST_F(MainFormViewsTest, ClearSelectAllAndAlignWorkOnTheFilteredViewWhenItIsShown)
{
    Env.FilterSvc->SetActive(true);
    AddLive({{1, 1, 2, TItemAction::Open, "a"}, {2, 1, 2, TItemAction::Open, "b"}});
    Form->ShowView(TViewKind::Filter);
    TFilterFrame* view = Form->FilterView();
    ASSERT_NE(view, nullptr);
    Form->UpdateActions();
    EXPECT_TRUE(Form->aClear->isEnabled());
    EXPECT_TRUE(Form->aSelectAll->isEnabled());
    EXPECT_TRUE(Form->aAlignColumns->isEnabled());
    // Update is off here, while clear, select all and align are on for the filtered view.
    EXPECT_FALSE(Form->aUpdate->isEnabled());

    Form->aSelectAll->trigger();
    EXPECT_EQ(view->ListLog->selectionModel()->selectedRows().size(), 2);
    Form->resize(1200, 600);
    Form->show();
    // Column widths are shares of the viewport width. Column 0 gets 13 parts in 73, so a 730-pixel
    // viewport would give it 130 pixels.
    Form->aAlignColumns->trigger();
    const int client = view->ListLog->viewport()->width();
    EXPECT_EQ(view->ListLog->columnWidth(0), int(13.0 * client / 73));
    // View column 0 is stored at index 1 of ColumnWidths, and index 7 gets 25 parts in 73.
    EXPECT_EQ(FilterViewSettings.ColumnWidths[1], view->ListLog->columnWidth(0)) << "stored for the filtered view";
    EXPECT_EQ(FilterViewSettings.ColumnWidths[7], int(25.0 * client / 73));

    // Clear empties only the filter service. The live list keeps both events, and the empty view
    // disables clear and select all.
    Form->aClear->trigger();
    EXPECT_EQ(Env.FilterSvc->Count(), 0);
    EXPECT_EQ(Env.Mon->Count(), 2) << "the live list stays";
    EXPECT_EQ(view->Model().rowCount(), 0);
    Form->UpdateActions();
    EXPECT_FALSE(Form->aClear->isEnabled());
    EXPECT_FALSE(Form->aSelectAll->isEnabled());
}

TEST_F(MainFormViewsTest, SaveFilterWritesNewestFirstWhateverTheViewsOrder)
{
    Env.FilterSvc->SetActive(true);
    AddLive({{1, 1, 2, TItemAction::Share, "old"}, {2, 1, 2, TItemAction::Open, "mid"}, {3, 1, 2, TItemAction::Delete, "new"}});
    Form->ShowView(TViewKind::Filter);
    // This sorts by time, ascending, so the view shows old first. The saved file must still list
    // new first.
    Form->FilterView()->ListLog->SetSortOrder(0, true);  // time, ascending
    Env.SaveName = Dir.filePath("filtered.txt");
    Form->UpdateActions();
    Form->FilterView()->lcSave->trigger();
    EXPECT_EQ(FileResources(Env.SaveName), (QStringList {"new", "mid", "old"}));
}

TEST_F(MainFormViewsTest, OpenInNewWindowShowsTheFileInItsOrderUpToTheFirstBadLine)
{
    const QString name = Dir.filePath("three.txt");
    WriteEvents(name, {{1, 1, 2, TItemAction::Open, "first"}, {2, 1, 2, TItemAction::Open, "second"},
                          {3, 1, 2, TItemAction::Open, "third"}});
    Form->UpdateActions();
    EXPECT_TRUE(Form->aOpenNewWnd->isEnabled());
    Env.OpenName = name;
    Form->aOpenNewWnd->trigger();
    auto windows = Form->findChildren<TItemsViewDlg*>();
    ASSERT_EQ(windows.size(), 1);
    TItemsViewDlg* dlg = windows[0];
    EXPECT_TRUE(dlg->isVisible());
    // A window opened on a file gets the title "Items View"; a find window gets "Find Items".
    EXPECT_EQ(dlg->windowTitle(), "Items View");
    EXPECT_EQ(Rows(*dlg), (QStringList {"first", "second", "third"}));
    EXPECT_EQ(Env.Mon->Count(), 0) << "the live list is not touched";

    // Saved unsorted, the same lines in the same order.
    Env.SaveName = Dir.filePath("resaved.txt");
    dlg->aSaveItems->trigger();
    QFile a(name), b(Env.SaveName);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // An unsorted window saves byte for byte what it read, in the same order.
    EXPECT_EQ(a.readAll(), b.readAll());

    // A bad line ends the read; the lines before it stay.
    const QString damaged = Dir.filePath("damaged.txt");
    // The bad line is the normal line length and ends in CR LF, so only its content stops the
    // read. The line after it is never shown.
    QByteArray bad(kEventLineLength, 'x');
    bad[kEventLineLength - 2] = '\r';
    bad[kEventLineLength - 1] = '\n';
    {
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        MakeTestItem({1, 1, 2, TItemAction::Open, "one"})->SaveToStream(out);
        MakeTestItem({2, 1, 2, TItemAction::Open, "two"})->SaveToStream(out);
        out.write(bad);
        MakeTestItem({3, 1, 2, TItemAction::Open, "after"})->SaveToStream(out);
    }
    // aOpenNewWndAccept opens the named file without a dialog and returns the new window, or
    // nullptr when the file cannot be opened.
    TItemsViewDlg* second = Form->aOpenNewWndAccept(damaged);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Rows(*second), (QStringList {"one", "two"}));
    // A truncated last line: the whole lines stay.
    const QString truncated = Dir.filePath("truncated.txt");
    // Ten bytes with no line end follow one whole line, so the read stops on the second line.
    WriteEvents(truncated, {{1, 1, 2, TItemAction::Open, "whole"}}, QByteArray("12.03.2026", 10));
    EXPECT_EQ(Rows(*Form->aOpenNewWndAccept(truncated)), (QStringList {"whole"}));
    // Each is told how far it was read.
    ASSERT_EQ(Env.Box.ShownCount(), 2);
    EXPECT_TRUE(Env.Box.Shown()[0].Text.contains(damaged));
    EXPECT_TRUE(Env.Box.Shown()[0].Text.contains(QStringLiteral("на строке 3")));
    EXPECT_TRUE(Env.Box.Shown()[1].Text.contains(truncated));
    EXPECT_TRUE(Env.Box.Shown()[1].Text.contains(QStringLiteral("на строке 2")));

    // A file that cannot be opened is told; no window.
    EXPECT_EQ(Form->aOpenNewWndAccept(Dir.filePath("missing.txt")), nullptr);
    ASSERT_EQ(Env.Box.ShownCount(), 3);
    EXPECT_TRUE(Env.Box.Shown()[2].Text.contains("missing.txt"));
    // The count is three: the window from the trigger and the two accepted files. The missing file
    // adds none.
    EXPECT_EQ(Form->findChildren<TItemsViewDlg*>().size(), 3);
}

TEST_F(MainFormViewsTest, AFindsCopiesOpenInAWindowTitledFindItemsNewestMatchOnTop)
{
    AddLive({{1, 1, 2, TItemAction::Open, "x1"}, {2, 1, 2, TItemAction::Delete, "y"}, {3, 1, 2, TItemAction::Open, "x2"}});
    TItemConstraints constraints;
    constraints.Actions = ActionBit(TItemAction::Open);
    // FindItems picks the Open events, x1 and x2, and the window lists the newest match first.
    TItemsViewDlg* dlg = Form->ShowFoundItems(FindItems(*Env.Mon, constraints));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Find Items");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Rows(*dlg), (QStringList {"x2", "x1"}));
    Env.Mon->Clear();
    // The window keeps its own copies of the events, so clearing the live list leaves its rows in
    // place.
    EXPECT_EQ(Rows(*dlg), (QStringList {"x2", "x1"})) << "the window keeps its own copies";

    // An Actions mask of 0 matches nothing. The window still opens with its title and zero rows.
    constraints.Actions = 0;
    TItemsViewDlg* none = Form->ShowFoundItems(FindItems(*Env.Mon, constraints));
    EXPECT_EQ(none->windowTitle(), "Find Items");
    EXPECT_EQ(none->Model().rowCount(), 0);
    Env.SaveName = Dir.filePath("nothing.txt");
    none->aSaveItems->trigger();
    EXPECT_TRUE(QFile::exists(Env.SaveName));
    // Saving an empty window still creates the file, with a length of zero.
    EXPECT_EQ(QFile(Env.SaveName).size(), 0);
    // The found marks are global, and clearing them keeps later tests from seeing them.
    ClearFoundItems();
}

// The find marks hold live row numbers: a file opened while the filtered view is shown
// must not come up with its events at those numbers marked as found.
TEST_F(MainFormViewsTest, OpeningAFileWhileAnotherViewIsShownDropsTheFindMarks)
{
    AddLive({{1, 1, 2, TItemAction::Open, "x1"}, {2, 1, 2, TItemAction::Delete, "y"}, {3, 1, 2, TItemAction::Open, "x2"}});
    TItemConstraints constraints;
    constraints.Actions = ActionBit(TItemAction::Open);
    FindItems(*Env.Mon, constraints);
    // Rows 0 and 2 are x1 and x2, the Open events.
    ASSERT_TRUE(IsFoundItem(0));
    ASSERT_TRUE(IsFoundItem(2));

    Form->aFilterMode->trigger();
    ASSERT_EQ(Form->CurrentViewKind(), TViewKind::Filter);
    Env.OpenName = Dir.filePath("other.txt");
    WriteEvents(Env.OpenName, {{7, 3, 4, TItemAction::Share, "n3"}, {6, 3, 4, TItemAction::Share, "n2"},
        {5, 3, 4, TItemAction::Share, "n1"}});
    Form->UpdateActions();
    // The live events are in no file: the user lets them go.
    Env.Box.QueueAnswer(TMsgResult::No);
    Form->aOpen->trigger();
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    ASSERT_EQ(Env.Mon->Count(), 3);
    // The file replaced the live list. Row 0 now holds n1, an event that was never searched for.
    ASSERT_EQ(Env.Mon->GetItem(0)->Resource, "n1");
    // The marks and the found list are gone, so no row of the new list shows as found, in this
    // view or after a return to the live view.
    EXPECT_EQ(FoundItems(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(IsFoundItem(i)) << i;

    Form->aMainMode->trigger();
    ASSERT_NE(Form->MonitoringView(), nullptr);
    EXPECT_FALSE(IsFoundItem(0));
}

// The program runs until its main window closes; windows of events beside it must not
// keep it alive.
TEST_F(MainFormViewsTest, ClosingTheMainWindowEndsTheRunWhileEventWindowsAreOpen)
{
    Form->show();
    Form->ShowFoundItems({});
    const QString empty = Dir.filePath("empty.txt");
    // Opening a temporary QFile for writing creates a zero-length file, and the file is closed
    // when the temporary is destroyed.
    QFile(empty).open(QIODevice::WriteOnly);
    Form->aOpenNewWndAccept(empty);
    ASSERT_EQ(Form->findChildren<TItemsViewDlg*>().size(), 2);
    // The form closes once the event loop runs. exec returns 0 only if closing the main window
    // ended the loop while both event windows were still open.
    QTimer::singleShot(0, Form.get(), [this] { Form->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    // If the loop has not ended within 5 seconds, it exits with 2, so the test fails instead of
    // hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(MainFormViewsTest, TheFilteringGroupIsReadAndWrittenWithTheOthers)
{
    FilterViewSettings.OrderColumn = 2;
    FilterViewSettings.ColumnWidths[7] = 321;
    // FormDestroy writes every settings group, "Filtering" included. OrderColumn goes under its
    // own name and ColumnWidths[7] goes as ResourceWidth.
    Form->FormDestroy();
    // Resetting the global first means the values checked after the second FormCreate can only
    // have come from the store.
    FilterViewSettings = TItemsViewSettings();
    TRegistry reg(Env.Store, TRegAccess::KEY_READ);
    ASSERT_TRUE(reg.OpenKey(kSettingsRoot + "\\Filtering", false));
    EXPECT_EQ(reg.ReadInteger("OrderColumn"), 2);
    EXPECT_EQ(reg.ReadInteger("ResourceWidth"), 321);
    TMainForm again(Env);
    ASSERT_TRUE(again.FormCreate());
    EXPECT_EQ(FilterViewSettings.OrderColumn, 2);
    EXPECT_EQ(FilterViewSettings.ColumnWidths[7], 321);
}

} // namespace

namespace {

// Writes pictures of the filtered view and of a find window to $VESTREL_SCREENSHOT_DIR.
TEST(MainFormViewsScreenshot, FilteredViewAndFindWindow)
{
    const QString folder = qEnvironmentVariable("VESTREL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VESTREL_SCREENSHOT_DIR to a folder to take the pictures";
    // The global layout is saved here and restored at the end, since this test has no fixture to
    // do it.
    const TItemsViewSettings saved = FilterViewSettings;
    TViewsEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    env.FilterSvc->SetActive(true);
    env.FilterSvc->Constraints().Actions = ActionBit(TItemAction::Open) | ActionBit(TItemAction::Delete);
    QTemporaryDir dir;
    QFile out(dir.filePath("events.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const char* resources[] = {"\\\\FILESRV\\Документы\\Отчёт 2026.docx", "\\\\FILESRV\\Projects\\vestrel\\README.md",
        "\\\\NAS01\\backup\\old", "\\\\NAS01\\photos\\IMG_0042.JPG"};
    // The thirty events are written from i = 29 down, newest first, seven seconds apart. The
    // resources and actions cycle, and the last field is set when i % 7 == 3.
    for (int i = 29; i >= 0; --i)
        MakeTestItem({double(i * 7), IP4(0x0A630002 + i % 3), IP4(0x0A630001 + (i % 2) * 9), TItemAction(i % 5),
                         resources[i % 4], i % 7 == 3})
            ->SaveToStream(out);
    out.close();
    // aOpenAccept loads the file into the live list with no dialog. The filtered view then shows
    // the Open and Delete events.
    form.aOpenAccept(out.fileName());
    form.ShowView(TViewKind::Filter);
    form.FilterView()->ListLog->SetSortOrder(3, false);
    form.resize(1000, 600);
    form.show();
    TItemConstraints constraints;
    constraints.Actions = ActionBit(TItemAction::Share);
    TItemsViewDlg* found = form.ShowFoundItems(FindItems(*env.Mon, constraints));
    // This runs the event loop several times, up to 20 ms each, so both windows are laid out and
    // painted before they are grabbed.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    form.UpdateActions();
    EXPECT_TRUE(form.grab().save(folder + "/filtered-view.png"));
    EXPECT_TRUE(found->grab().save(folder + "/find-items.png"));
    // Cleanup leaves nothing for later tests: the found marks are cleared, the settings are
    // written, and the global layout is put back.
    ClearFoundItems();
    form.FormDestroy();
    FilterViewSettings = saved;
}

} // namespace
