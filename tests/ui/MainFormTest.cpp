/*
 * Checks the main window's life from start-up to exit. TRecordingEnv stands in for the platform:
 * each service slot and settings group logs its step and throws on the name in FailAt. Tests
 * compare that log with the expected order of start-up (create services, then load groups) and of
 * shutdown (save groups, clear found items, then free services by FreeOrder). Other tests cover
 * the placement stored as binary data, the menus and action states, the tray icon, closing on
 * SIGTERM and the monitoring settings' load and save. ViewControl, ViewComputers and
 * MonitoringViewSettings are globals shared between tests, so the tests that change them put them
 * back.
 */
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "platform/Errors.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "platform/linux_SettingsStore.h"
#include "support/ItemListSource.h"
#include "support/SmallTmpfs.h"
#include "ui/linux_MessageBox.h"
#include "ui/main/uMainForm.h"
#include "ui/FakeMainFormEnv.h"
#include "ui/main/uMonitoringFrame.h"

#include "ModalDriver.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Records every step of start-up and shutdown; a step named in FailAt raises.
class TRecordingEnv : public TFakeMainFormEnv {
public:
    // Steps in the order they happened, such as "create Monitoring" or "save Find".
    std::vector<std::string> Log;
    // Name of the step that throws; when empty, no step throws.
    QString FailAt;
    // A single 1920 × 1080 screen unless a test replaces it.
    std::vector<QRect> Screens {QRect(0, 0, 1920, 1080)};

    // The step is logged before the throw, so the failing step appears in the log as well.
    void Step(const QString& name)
    {
        Log.push_back(name.toStdString());
        if (name == FailAt)
            throw Exception(("failed: " + name).toStdString());
    }

    std::vector<TServiceSlot> ServiceSlots() override
    {
        std::vector<TServiceSlot> steps;
        // Services are created in this list's order and freed by the second number, lowest first.
        // FindConstraints (0) goes first and WinSock (7) last, and Computers (4) is freed before
        // Phys (5) even though Phys is created after it.
        const std::pair<const char*, int> names[] = {{"WinSock", 7}, {"Interfaces", 6}, {"Computers", 4}, {"Phys", 5},
            {"NetHood", 3}, {"Monitoring", 2}, {"Filter", 1}, {"FindConstraints", 0}};
        for (const auto& [name, freeOrder] : names) {
            const QString n = QString::fromLatin1(name);
            steps.push_back({n, [this, n] {
                                 Step("create " + n);
                                 // Monitoring comes before Filter in the list; the filter service
                                 // is built from *Mon and needs it to exist.
                                 if (n == "Monitoring") {
                                     TMonitoringPlatform platform;
                                     platform.Capture = &Capture;
                                     Mon = std::make_unique<CMonitoringSvc>(nullptr, nullptr, nullptr, platform);
                                 }
                                 if (n == "Filter")
                                     FilterSvc = std::make_unique<CFilterSvc>(*Mon);
                             },
                [this, n] {
                    // Freeing logs directly rather than through Step, so no free can throw,
                    // whatever FailAt holds.
                    Log.push_back(("free " + n).toStdString());
                    if (n == "Monitoring")
                        Mon.reset();
                    if (n == "Filter")
                        FilterSvc.reset();
                },
                freeOrder});
        }
        return steps;
    }
    void ClearFoundItems() override { Log.push_back("ClearFoundItems"); }
    std::vector<TSettingsGroupSlot> SettingsGroups() override
    {
        std::vector<TSettingsGroupSlot> groups;
        // Each load and save first checks that the registry sits at the settings root and then
        // opens its own subkey, so the form has to bring the path back to the root between groups.
        for (const char* name : {"Options", "Monitoring", "Filtering", "Session", "FilterSettings", "Find"}) {
            const QString n = QString::fromLatin1(name);
            groups.push_back({n,
                [this, n](TRegistry& reg) {
                    EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel") << "load " << n.toStdString();
                    reg.OpenKey(n, true);
                    Step("load " + n);
                },
                [this, n](TRegistry& reg) {
                    EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel") << "save " << n.toStdString();
                    reg.OpenKey(n, true);
                    Step("save " + n);
                }});
        }
        return groups;
    }
    std::vector<QRect> ScreenRects() override { return Screens; }
};

// Returns the entries from first through last inclusive. When first is absent, or last does not
// follow it, the result is empty.
std::vector<std::string> Slice(const std::vector<std::string>& log, const std::string& first, const std::string& last)
{
    auto from = std::find(log.begin(), log.end(), first);
    auto to = std::find(from, log.end(), last);
    return to == log.end() ? std::vector<std::string> {} : std::vector<std::string>(from, to + 1);
}

// One event read into the live list as a file's events are.
void LoadOneEvent(CMonitoringSvc& mon)
{
    // The item goes through the same stream format a file uses, so LoadFromStream adds it the way
    // it adds an opened file's events.
    QBuffer lines;
    lines.open(QIODevice::ReadWrite);
    MakeTestItem({1, 0x0A000001, 0x0A000002, TItemAction::Open, "\\\\srv\\a"})->SaveToStream(lines);
    lines.seek(0);
    mon.LoadFromStream(lines);
}

TEST(MainFormTest, StartUpAndShutdownRunInTheirFixedOrder)
{
    TRecordingEnv env;
    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        EXPECT_TRUE(form.Initialized());
        EXPECT_EQ(form.CurrentViewKind(), TViewKind::Monitoring);
        EXPECT_TRUE(form.aMainMode->isChecked());
        EXPECT_TRUE(form.ExpressButtons[0]->isChecked());
        // FormDestroy is called explicitly and the destructor runs afterwards, yet each save
        // appears only once in the log, so the shutdown work runs once.
        form.FormDestroy();
        EXPECT_EQ(form.CurrentView(), nullptr);
    }
    const std::vector<std::string> expected {"create WinSock", "create Interfaces", "create Computers", "create Phys",
        "create NetHood", "create Monitoring", "create Filter", "create FindConstraints",
        "load Options", "load Monitoring", "load Filtering", "load Session", "load FilterSettings", "load Find",
        "save Options", "save Monitoring", "save Filtering", "save Session",
        "save FilterSettings", "save Find", "ClearFoundItems", "free FindConstraints", "free Filter",
        "free Monitoring", "free NetHood", "free Computers", "free Phys", "free Interfaces", "free WinSock"};
    EXPECT_EQ(env.Log, expected);
    EXPECT_EQ(env.Box.ShownCount(), 0);
    // The window's placement is stored at the settings root beside the groups: the client
    // rectangle as binary data and the maximized flag as an integer.
    TRegistry reg(env.Store, TRegAccess::KEY_READ);
    ASSERT_TRUE(reg.OpenKey(kSettingsRoot, false));
    EXPECT_EQ(reg.GetDataType("WindowClient"), TRegDataType::rdBinary);
    EXPECT_EQ(reg.GetDataType("WindowMaximized"), TRegDataType::rdInteger);
    EXPECT_GE(env.Store.FlushCount(), 1);
}

TEST(MainFormTest, AServiceThatFailsEndsStartUpWithItsMessageAndNothingIsWritten)
{
    TRecordingEnv env;
    // NetHood is the fifth of the eight services, so the last three are never created.
    env.FailAt = "create NetHood";
    {
        TMainForm form(env);
        EXPECT_FALSE(form.FormCreate());
        EXPECT_FALSE(form.Initialized());
        EXPECT_EQ(form.CurrentView(), nullptr);
    }
    ASSERT_EQ(env.Box.ShownCount(), 1);
    EXPECT_EQ(env.Box.Shown()[0].Text, "failed: create NetHood");
    EXPECT_EQ(env.Box.Shown()[0].Caption, "Vestrel");
    EXPECT_EQ(env.Box.Shown()[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(env.Store.KeyNames("").isEmpty()) << "nothing written";
    // No settings read or written; what was created is freed, the failed one included.
    const std::vector<std::string> expected {"create WinSock", "create Interfaces", "create Computers", "create Phys",
        "create NetHood", "ClearFoundItems", "free NetHood", "free Computers", "free Phys", "free Interfaces",
        "free WinSock"};
    EXPECT_EQ(env.Log, expected);
}

TEST(MainFormTest, AGroupThatFailsToLoadCostsOnlyItselfAndIsNotWritten)
{
    TRecordingEnv env;
    // The failing group sits in the middle of the six, so the loads before and after it still run.
    env.FailAt = "load Filtering";
    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        EXPECT_EQ(form.CurrentViewKind(), TViewKind::Monitoring) << "start-up goes on";
        ASSERT_EQ(env.Box.ShownCount(), 1);
        EXPECT_EQ(env.Box.Shown()[0].Text, "Init settings exception");
        EXPECT_EQ(env.Box.Shown()[0].Caption, "Initialization Fail");
        // FailAt is cleared before the form is destroyed, so the saves at shutdown do not throw.
        env.FailAt.clear();
    }
    EXPECT_EQ(Slice(env.Log, "load Options", "load Find"),
        (std::vector<std::string> {"load Options", "load Monitoring", "load Filtering", "load Session",
            "load FilterSettings", "load Find"}));
    // What is stored for the failed group stays as it is.
    EXPECT_EQ(Slice(env.Log, "save Options", "ClearFoundItems"),
        (std::vector<std::string> {"save Options", "save Monitoring", "save Session", "save FilterSettings",
            "save Find", "ClearFoundItems"}));
}

TEST(MainFormTest, AFailedSaveShowsItsBoxAndShutdownGoesOn)
{
    TRecordingEnv env;
    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        // FailAt is set after start-up, so only the save of Session throws. The box text joins the
        // usual first line and the exception's message.
        env.FailAt = "save Session";
    }
    ASSERT_EQ(env.Box.ShownCount(), 1);
    EXPECT_EQ(env.Box.Shown()[0].Text, "Storage settings exception\nfailed: save Session");
    EXPECT_EQ(env.Box.Shown()[0].Caption, "Vestrel");
    // The saves after the failing one are skipped, but the services are still freed, down to
    // WinSock.
    EXPECT_EQ(std::count(env.Log.begin(), env.Log.end(), "save FilterSettings"), 0);
    EXPECT_EQ(env.Log.back(), "free WinSock");
}

// The settings file on a disk that takes no writes: the box says which file and why, under
// its usual first line, and the window tells the program's end that the save failed.
TEST(MainFormTest, ASaveThatCannotWriteTheFileNamesTheFileAndTheReasonInItsBox)
{
    TSmallTmpfs disk(QStringLiteral("1m"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    // The folder for the settings file exists before the disk is made read-only, so only the write
    // of the file itself fails.
    ASSERT_TRUE(QDir().mkpath(disk.FilePath("Holmbridge")));
    ASSERT_TRUE(disk.MakeReadOnly());
    struct TFileEnv : TFakeMainFormEnv {
        explicit TFileEnv(const QString& file) : File(file) {}
        ISettingsStore& Settings() override { return File; }
        LinuxSettingsStore File;
    };
    const QString file = disk.FilePath("Holmbridge/Vestrel.reg");
    TFileEnv env(file);
    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        EXPECT_EQ(env.Box.ShownCount(), 0) << "reading settings writes nothing";
        form.FormDestroy();
        // After FormDestroy, SettingsSaveFailed tells the caller that the save did not succeed;
        // the box is checked once the form is gone.
        EXPECT_TRUE(form.SettingsSaveFailed());
    }
    ASSERT_EQ(env.Box.ShownCount(), 1);
    EXPECT_EQ(env.Box.Shown()[0].Text,
        "Storage settings exception\nCannot save the settings to " + file + ": Read-only file system");
    EXPECT_EQ(env.Box.Shown()[0].Caption, "Vestrel");
}

TEST(MainFormTest, PlacementRoundTripsAndUnusableRectanglesAreIgnored)
{
    const QRect rect(QPoint(100, 50), QSize(800, 600));
    EXPECT_EQ(DecodeWindowClient(EncodeWindowClient(rect)), rect);
    // Sixteen bytes, written as 32 hex digits, so the exact stored layout is pinned.
    EXPECT_EQ(EncodeWindowClient(rect).toHex(), "640000003200000084030000" "8a020000");
    EXPECT_EQ(DecodeWindowClient(QByteArray::fromHex("0a000000")), QRect(QPoint(10, 0), QSize(-10, 0)));
    // Seventeen bytes are too long to decode and give nullopt, while the four-byte value above
    // still decodes.
    EXPECT_EQ(DecodeWindowClient(QByteArray(17, '\0')), std::nullopt);
    // Corners far apart: their distance does not fit in int.
    EXPECT_EQ(DecodeWindowClient(QByteArray::fromHex("00000080" "00000000" "ffffff7f" "64000000")), std::nullopt);
    EXPECT_EQ(DecodeWindowClient(QByteArray::fromHex("ffffff7f" "00000000" "00000080" "64000000")), std::nullopt);
    EXPECT_EQ(DecodeWindowClient(QByteArray::fromHex("00000000" "00000000" "ffffff7f" "ffffff7f")),
        QRect(0, 0, INT_MAX, INT_MAX));

    const std::vector<QRect> screens {QRect(0, 0, 1920, 1080)};
    EXPECT_TRUE(UsablePlacement(rect, screens));
    // A rectangle that overlaps the screen is usable even when partly off it. One wholly outside
    // it, or with zero width, is not.
    EXPECT_TRUE(UsablePlacement(QRect(-100, 0, 1920, 1080), screens)) << "partly off the screen";
    EXPECT_FALSE(UsablePlacement(QRect(5000, 5000, 800, 600), screens));
    EXPECT_FALSE(UsablePlacement(QRect(100, 100, 0, 600), screens));
    // Larger than the screen: shrunk into it.
    EXPECT_TRUE(UsablePlacement(QRect(0, 0, INT_MAX, 600), screens));
    // A rectangle spanning two side-by-side screens is usable as it stands.
    EXPECT_TRUE(UsablePlacement(QRect(0, 0, 3840, 1080), {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}));

    TRecordingEnv env;
    {
        TRegistry reg(env.Store);
        reg.OpenKey(kSettingsRoot, true);
        // The off-screen rectangle is stored as its raw 16 bytes, so it is start-up that has to
        // reject it.
        const QByteArray off = EncodeWindowClient(QRect(5000, 5000, 800, 600));
        reg.WriteBinaryData("WindowClient", off.constData(), 16);
        reg.WriteString("WindowMaximized", "1");  // not a DWORD: ignored
    }
    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        // The off-screen rectangle is not used, and the flag stored as a string leaves the window
        // unmaximized.
        EXPECT_NE(form.geometry().topLeft(), QPoint(5000, 5000));
        EXPECT_FALSE(form.isMaximized());
        form.setGeometry(rect);
        form.FormDestroy();
    }
    TRegistry reg(env.Store, TRegAccess::KEY_READ);
    reg.OpenKey(kSettingsRoot, false);
    // The exit stores the geometry the window had when it ended, replacing the rejected value.
    EXPECT_EQ(DecodeWindowClient(reg.ReadBinary("WindowClient")), rect);
    EXPECT_FALSE(reg.ReadBool("WindowMaximized"));

    // The next start takes the stored rectangle.
    TMainForm again(env);
    ASSERT_TRUE(again.FormCreate());
    EXPECT_EQ(again.geometry(), rect);
}

// A stored rectangle that cannot be used gives the default placement, one larger than the
// screen is shrunk into it, and that is what the exit then stores; only data that cannot be
// decoded at all is reported.
TEST(MainFormTest, AStoredRectangleIsUsedOnlyWhenItFitsTheScreens)
{
    // Each case stores raw bytes, starts the form and checks three things: where the window was
    // placed, whether a box was shown, and what the exit stored.
    struct TCase {
        const char* Name;
        QByteArray Stored;
        bool Reported;
        QRect Placed;
    };
    // Inside the 1920x1080 screen with the frame the window is expected to get there.
    const QRect shrunk(4, 24, 1912, 1052);
    // QRect(214, 128, 772, 526) is the default placement, used for every rejected value. Oversized
    // rectangles are cut down to the screen with the frame included.
    const TCase cases[] = {
        {"widest", QByteArray::fromHex("00000000" "00000000" "ffffff7f" "58020000"), false, QRect(4, 24, 1912, 600)},
        {"100000 square", EncodeWindowClient(QRect(0, 0, 100000, 100000)), false, shrunk},
        {"off the screen", EncodeWindowClient(QRect(5000, 5000, 800, 600)), false, QRect(214, 128, 772, 526)},
        {"corners overflow", QByteArray::fromHex("00000080" "00000080" "ffffff7f" "ffffff7f"), true, QRect(214, 128, 772, 526)},
        {"17 bytes", QByteArray(17, '\x10'), true, QRect(214, 128, 772, 526)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingEnv env;
        {
            TRegistry reg(env.Store);
            reg.OpenKey(kSettingsRoot, true);
            reg.WriteBinaryData("WindowClient", c.Stored.constData(), int(c.Stored.size()));
        }
        QRect placed;
        {
            TMainForm form(env);
            ASSERT_TRUE(form.FormCreate());
            placed = form.geometry();
            EXPECT_EQ(placed, c.Placed);
            // Only the two values that cannot be decoded, the overflowing corners and the 17
            // bytes, raise a box; the others are corrected without one.
            EXPECT_EQ(env.Box.ShownCount(), c.Reported ? 1 : 0);
            EXPECT_EQ(std::count(env.Log.begin(), env.Log.end(), "load Find"), 1) << "the groups are still read";
        }
        TRegistry reg(env.Store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, false);
        // Whatever was stored, the exit writes the geometry the window actually had.
        EXPECT_EQ(DecodeWindowClient(reg.ReadBinary("WindowClient")), placed) << "the bad value replaced";
    }
}

TEST(MainFormTest, MenusCarryTheirCaptionsInOrder)
{
    TRecordingEnv env;
    // FormCreate is not called: the menus and the toolbar exist from construction.
    TMainForm form(env);
    QStringList titles;
    for (QAction* a : form.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList {"&Файл", "&Правка", "&Вид", "&Захват", "Ф&ильтр", "&Сервис", "&Справка"}));
    QStringList file;
    // Separators are listed as "-".
    for (QAction* a : form.menuBar()->actions()[0]->menu()->actions())
        file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(file, (QStringList {"&Открыть...", "Открыть в новом окне", "-", "Сохранить...", "&Сохранить как...",
                        "-", "Сохранить список соединений", "Сохранить фильтр событий", "-", "В&ыход"}));
    // The toolbar is pinned to exactly four entries. The second is compared with itself, so only
    // Open, Start and Stop are named around it.
    EXPECT_EQ(form.ToolBar->actions(), (QList<QAction*> {form.aOpen, form.ToolBar->actions()[1], form.aStart, form.aStop}));
    EXPECT_EQ(form.aOpen->toolTip(), "Open");
    EXPECT_EQ(form.aOpen->statusTip(), "Opens an existing file");
}

// Expected enabled states of the checked actions for the journal state named by State.
struct TEnableRow {
    const char* State;
    bool Start, Stop, Save, Clear, SelectAll, Align;
};

TEST(MainFormTest, ActionEnableTable)
{
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    // Each row is checked after UpdateActions; the remaining actions have the same expectations in
    // every state.
    auto check = [&](const TEnableRow& row) {
        form.UpdateActions();
        EXPECT_EQ(form.aStart->isEnabled(), row.Start) << row.State;
        EXPECT_EQ(form.aStop->isEnabled(), row.Stop) << row.State;
        EXPECT_EQ(form.aSave->isEnabled(), row.Save) << row.State;
        EXPECT_EQ(form.aClear->isEnabled(), row.Clear) << row.State;
        EXPECT_EQ(form.aSelectAll->isEnabled(), row.SelectAll) << row.State;
        EXPECT_EQ(form.aAlignColumns->isEnabled(), row.Align) << row.State;
        // Their windows need services that are missing here: present and disabled.
        for (QAction* a : {form.aSaveConnList, form.aAdapterSelect, form.aComputersList, form.aConnectionsMode})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(form.aSettings->isEnabled()) << row.State;
        EXPECT_TRUE(form.aAbout->isEnabled()) << row.State;
        // The constraints editor opens once its constraint set exists.
        EXPECT_TRUE(form.aSetupFilter->isEnabled()) << row.State;
        // Find is enabled only once the global FindConstraints set exists.
        EXPECT_EQ(form.aFindItems->isEnabled(), FindConstraints != nullptr) << row.State;
    };
    check({"empty, stopped", true, false, false, false, false, true});
    EXPECT_TRUE(form.aFilterOn->isEnabled());
    EXPECT_FALSE(form.aFilterOff->isEnabled());
    // The filter is switched on and off through its actions, and after each change only the
    // opposite action is enabled.
    form.aFilterOn->trigger();
    EXPECT_TRUE(env.FilterSvc->Active());
    form.UpdateActions();
    EXPECT_FALSE(form.aFilterOn->isEnabled());
    EXPECT_TRUE(form.aFilterOff->isEnabled());
    form.aFilterOff->trigger();
    EXPECT_FALSE(env.FilterSvc->Active());
    LoadOneEvent(*env.Mon);
    QTemporaryDir dir;
    // With one event, Clear and Select All become enabled, while Save stays off because the
    // journal has no file name.
    check({"items, no file name", true, false, false, true, true, true});
    env.Mon->Start();
    check({"running", false, true, false, true, true, true});
    env.Mon->Stop();
    // Saving under a name gives the journal a file name, which is what enables Save.
    form.aSaveAccept(dir.filePath("saved.txt"));
    check({"named", true, false, true, true, true, true});
}

// The states follow what changed them once the events are handled, with no clock: a
// window left alone has no timer running.
TEST(MainFormTest, ActionStatesFollowEventsAndNothingRunsWhileIdle)
{
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    // Three rounds of event processing without waiting for anything. Queued updates run, but a
    // state that only a timer would refresh would be missed.
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // Counts the active timers among the form's QTimer children; zero means no polling timer keeps
    // the states current.
    auto timersRunning = [&] {
        int running = 0;
        for (const QTimer* timer : form.findChildren<QTimer*>())
            running += timer->isActive();
        return running;
    };
    settle();
    EXPECT_FALSE(form.aClear->isEnabled());
    EXPECT_EQ(timersRunning(), 0);

    // Events arriving by themselves, not through an action.
    LoadOneEvent(*env.Mon);
    settle();
    EXPECT_TRUE(form.aClear->isEnabled());
    EXPECT_TRUE(form.aSelectAll->isEnabled());
    EXPECT_EQ(timersRunning(), 0);

    // An action's handler that changes a state is followed after it returns.
    form.aStart->trigger();
    settle();
    EXPECT_FALSE(form.aStart->isEnabled());
    EXPECT_TRUE(form.aStop->isEnabled());
    form.aStop->trigger();
    form.aClear->trigger();
    settle();
    EXPECT_TRUE(form.aStart->isEnabled());
    EXPECT_FALSE(form.aClear->isEnabled());

    // The filtered view's rows count for Clear while it is shown.
    form.aFilterMode->trigger();
    settle();
    EXPECT_FALSE(form.aClear->isEnabled());
    form.aFilterOn->trigger();
    LoadOneEvent(*env.Mon);
    settle();
    EXPECT_TRUE(form.aClear->isEnabled());
    EXPECT_EQ(timersRunning(), 0);
    form.FormDestroy();
}

TEST(MainFormTest, FileActionsSaveNewestFirstAndReportErrorsWithoutEnding)
{
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    QTemporaryDir dir;
    // Two events, oldest first in a file saved oldest first; opened, they land newest last.
    const QString source = dir.filePath("in.txt");
    {
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The newer event (time 2) is written first and the older one second, matching the
        // newest-first order of saved files.
        MakeTestItem({2, 0x0A000001, 0x0A000002, TItemAction::Delete, "\\\\srv\\new"})->SaveToStream(out);
        MakeTestItem({1, 0x0A000001, 0x0A000002, TItemAction::Open, "\\\\srv\\old"})->SaveToStream(out);
    }
    form.aOpenAccept(source);
    ASSERT_EQ(env.Mon->Count(), 2);
    EXPECT_TRUE(form.HasFileName());
    EXPECT_EQ(form.MonitoringView()->Model().rowCount(), 2);

    const QString saved = dir.filePath("out.txt");
    form.aSaveAccept(saved);
    QFile back(saved);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray data = back.readAll();
    ASSERT_EQ(data.size(), 2 * kEventLineLength);
    // The first line of the saved file holds the newer event.
    EXPECT_TRUE(data.left(kEventLineLength).contains("\\\\srv\\new")) << "newest first";

    // A missing file and a folder that cannot be written: a box each, the journal stays.
    form.aOpenAccept(dir.filePath("missing.txt"));
    // The save into a folder that does not exist is the second box, and the journal keeps its 2
    // events through both failures.
    form.aSaveAccept(dir.filePath("no/such/folder/x.txt"));
    ASSERT_EQ(env.Box.ShownCount(), 2);
    EXPECT_TRUE(env.Box.Shown()[0].Text.contains("missing.txt"));
    EXPECT_EQ(env.Mon->Count(), 2);

    // Clear from the live view empties the list and the view.
    form.UpdateActions();
    form.aClear->trigger();
    EXPECT_EQ(env.Mon->Count(), 0);
    EXPECT_EQ(form.MonitoringView()->Model().rowCount(), 0);
    form.aSaveAccept(saved);
    EXPECT_EQ(QFile(saved).size(), 0) << "an empty list saves an empty file";
    const QString filtered = dir.filePath("filter.txt");
    // With nothing filtered, the filter save still creates the file, empty.
    form.aSaveFilterAccept(filtered);
    EXPECT_TRUE(QFile::exists(filtered));
    EXPECT_EQ(QFile(filtered).size(), 0);
}

TEST(MainFormTest, PanelsAndViewSwitches)
{
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    QWidget* live = form.CurrentView();
    // ShowView with the kind already shown keeps the same widget.
    form.ShowView(TViewKind::Monitoring);
    EXPECT_EQ(form.CurrentView(), live) << "the view already shown stays";
    const bool control = ViewControl;
    form.UpdateActions();
    // ViewControl and ViewComputers are globals. Each is toggled twice, so the test leaves them as
    // it found them.
    form.aShowContPanel->trigger();
    EXPECT_EQ(ViewControl, !control);
    EXPECT_EQ(form.pUnderOutlook->isHidden(), control);
    form.aShowContPanel->trigger();
    const bool computers = ViewComputers;
    form.aShowComputers->trigger();
    EXPECT_EQ(ViewComputers, !computers);
    EXPECT_EQ(form.MonitoringView()->pUnderComputers->isHidden(), computers);
    form.aShowComputers->trigger();
}

// Turns the tray option on and lets a test say whether a tray is available; the value is read at
// each minimize.
struct TTrayEnv : TRecordingEnv {
    bool Available = true;
    bool SystemTrayOption() override { return true; }
    bool TrayAvailable() override { return Available; }
};

TEST(MainFormTest, MinimizingGoesToTheTrayOnlyWhenAnIconCanShow)
{
    TTrayEnv env;
    env.Available = false;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    // With no tray, the window is minimized but stays visible, and no icon is created.
    form.MinimizeRequested();
    EXPECT_TRUE(form.isVisible()) << "no tray: minimized, never hidden";
    EXPECT_EQ(form.TrayIcon(), nullptr);
    form.showNormal();
    env.Available = true;
    // Once a tray is available, the next minimize hides the window and shows the icon.
    form.MinimizeRequested();
    EXPECT_FALSE(form.isVisible());
    ASSERT_NE(form.TrayIcon(), nullptr);
    EXPECT_TRUE(form.TrayIcon()->isVisible());
}

// The icon's own signal, as the tray delivers a click: the window comes back only after
// the icon has finished delivering it (hiding the icon inside its own mouse handler
// crashed the program), and only for a left or right click.
TEST(MainFormTest, AClickOnTheTrayIconRestoresTheWindowAfterTheIconDeliveredIt)
{
    const struct {
        QSystemTrayIcon::ActivationReason Reason;
        bool Restores;
    } cases[] = {{QSystemTrayIcon::Trigger, true}, {QSystemTrayIcon::Context, true},
        {QSystemTrayIcon::MiddleClick, false}, {QSystemTrayIcon::DoubleClick, false}};
    for (const auto& c : cases) {
        TTrayEnv env;
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        form.show();
        form.MinimizeRequested();
        QSystemTrayIcon* icon = form.TrayIcon();
        ASSERT_NE(icon, nullptr);
        bool visibleDuringDelivery = false, iconShownDuringDelivery = false;
        // Connected after the window's own handler: runs while the icon still delivers.
        QObject::connect(icon, &QSystemTrayIcon::activated, [&] {
            visibleDuringDelivery = form.isVisible();
            iconShownDuringDelivery = icon->isVisible();
        });
        // emit calls the connected slots directly, the form's handler first and the recorder
        // second.
        emit icon->activated(c.Reason);
        EXPECT_FALSE(visibleDuringDelivery) << c.Reason;
        EXPECT_TRUE(iconShownDuringDelivery) << c.Reason;
        // processEvents runs the deferred restore. For Trigger and Context the window shows and
        // the icon hides; for the other reasons both stay as they were.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.isVisible(), c.Restores) << c.Reason;
        EXPECT_EQ(icon->isVisible(), !c.Restores) << c.Reason;
    }
}

// The program ends only through the main window's exit paths: a box closed while the
// window sits in the tray is not the last window of the run.
TEST(MainFormTest, ABoxClosedWhileTheWindowIsInTheTrayDoesNotEndTheRun)
{
    TTrayEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    bool runningAfterTheBox = false;
    // Runs once the event loop below has started, so the box, its closing and the exit all happen
    // inside exec.
    QTimer::singleShot(0, &form, [&] {
        form.MinimizeRequested();
        ASSERT_FALSE(form.isVisible());
        // The next modal box is answered with Escape, which closes it while the window is hidden
        // in the tray.
        DriveNextModal([](QWidget* box) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        });
        LinuxMessageBox::Instance().Show(QStringLiteral("Capture stopped"), QStringLiteral("Vestrel"), TMsgButtons::Ok,
            TMsgIcon::Error);
        // A quit asked for by the box's closing ends the loop before this comes.
        QTimer::singleShot(300, &form, [&] {
            runningAfterTheBox = true;
            form.FileExit1->trigger();
        });
    });
    // A ten-second guard ends the loop with code 2, so a return of 0 can only come from the exit
    // action.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "Выход ends the run";
    EXPECT_TRUE(runningAfterTheBox);
    EXPECT_EQ(form.CurrentView(), nullptr) << "ended through the window's close";
}

} // namespace

namespace {

TEST(MonitoringSettingsTest, RoundTripAndTypeChecks)
{
    // Both settings are globals; they are saved here and put back at the end.
    const TItemsViewSettings savedView = MonitoringViewSettings;
    const bool savedControl = ViewControl;
    FakeSettingsStore store;
    {
        TRegistry reg(store);
        reg.OpenKey(kSettingsRoot, true);
        ViewControl = false;
        MonitoringViewSettings.Columns = 255;
        MonitoringViewSettings.OrderColumn = 3;
        MonitoringViewSettings.OrderAsc = true;
        // Widths the user set (a width nobody chose is stored fitted to its text).
        MonitoringViewSettings.ColumnWidths[1] = 77;
        MonitoringViewSettings.ColumnWidths[7] = 333;
        // Bits 1 and 7 mark these two widths as chosen by the user, so they are stored as set.
        MonitoringViewSettings.ChosenWidths |= (1u << 1) | (1u << 7);
        SaveMonitoringSettings(reg);
        EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\Monitoring");
        // The width of column 1 is stored under TimestampWidth.
        EXPECT_EQ(reg.ReadInteger("TimestampWidth"), 77);
        // The column mask is stored as a single binary byte.
        EXPECT_EQ(reg.ReadBinary("Columns"), QByteArray(1, char(255)));
    }
    MonitoringViewSettings = TItemsViewSettings();
    ViewControl = true;
    {
        TRegistry reg(store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, false);
        LoadMonitoringSettings(reg);
    }
    EXPECT_FALSE(ViewControl);
    EXPECT_EQ(MonitoringViewSettings.Columns, 255);
    EXPECT_EQ(MonitoringViewSettings.OrderColumn, 3);
    EXPECT_TRUE(MonitoringViewSettings.OrderAsc);
    EXPECT_EQ(MonitoringViewSettings.ColumnWidths[7], 333);

    // Columns as a DWORD is ignored; longer than one byte is noted and the default kept.
    {
        TRegistry reg(store);
        reg.OpenKey(kSettingsRoot + "\\Monitoring", false);
        reg.WriteInteger("Columns", 3);
    }
    MonitoringViewSettings = TItemsViewSettings();
    {
        TRegistry reg(store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, false);
        LoadMonitoringSettings(reg);
    }
    // The DWORD is skipped without any note, and the default 215 remains.
    EXPECT_EQ(MonitoringViewSettings.Columns, 215);
    {
        TRegistry reg(store);
        reg.OpenKey(kSettingsRoot + "\\Monitoring", false);
        reg.WriteBinaryData("Columns", "\x01\x02", 2);
    }
    MonitoringViewSettings = TItemsViewSettings();
    {
        TRegistry reg(store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, false);
        LoadMonitoringSettings(reg);
        // The two-byte value is listed as unreadable under its full path, and loading carries on
        // past it.
        EXPECT_EQ(reg.Unreadable(), QStringList {"Software\\Holmbridge\\Vestrel\\Monitoring\\Columns"});
    }
    EXPECT_EQ(MonitoringViewSettings.Columns, 215);
    EXPECT_EQ(MonitoringViewSettings.ColumnWidths[7], 333) << "read after it";
    MonitoringViewSettings = savedView;
    ViewControl = savedControl;
}

} // namespace

#include "app/VestrelEnv.h"
#include "ui/SignalClose.h"
#include "ui/linux_MessageBox.h"

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>

namespace {

TEST(VestrelEnvTest, RealServicesAreCreatedAndFreedInTheirOrder)
{
    TVestrelEnv env;
    std::vector<TServiceSlot> slotList = env.ServiceSlots();
    QStringList created;
    for (const TServiceSlot& s : slotList)
        created << s.Name;
    EXPECT_EQ(created,
        (QStringList {"WinSock", "Interfaces", "Computers", "Phys", "NetHood", "Monitoring", "Filter", "FindConstraints"}));
    // stable_sort keeps creation order among equal FreeOrder values and gives the same free order
    // as TRecordingEnv's list.
    std::stable_sort(slotList.begin(), slotList.end(), [](const auto& a, const auto& b) { return a.FreeOrder < b.FreeOrder; });
    QStringList freed;
    for (const TServiceSlot& s : slotList)
        freed << s.Name;
    EXPECT_EQ(freed,
        (QStringList {"FindConstraints", "Filter", "Monitoring", "NetHood", "Computers", "Phys", "Interfaces", "WinSock"}));
}

TEST(SignalCloseTest, TermClosesTheWindowTheNormalWay)
{
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    // Closes the form on SIGTERM the same way a user's close does.
    TSignalClose closer(&form);
    std::raise(SIGTERM);
    // Up to 50 rounds of at most 20 ms each give the close time to arrive.
    for (int i = 0; i < 50 && form.isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.CurrentView(), nullptr) << "the close handler freed the view";
}

TEST(SignalCloseTest, TermClosesAWindowHiddenBehindItsTrayIcon)
{
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    TSignalClose closer(&form);
    std::raise(SIGTERM);
    // The form is never shown, so the loop waits for the close handler to free the view rather
    // than for a change in visibility.
    for (int i = 0; i < 50 && form.CurrentView(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(form.CurrentView(), nullptr) << "the close handler ran";
}

// During start-up no window is there yet: a box waits for its answer. The signal answers
// it and every later one, and start-up learns that the program is to end.
TEST(SignalCloseTest, TermAnswersTheBoxesOfStartUp)
{
    // With no window to close, the closer answers boxes instead.
    TSignalClose closer;
    EXPECT_FALSE(closer.Requested());
    // The signal is raised 100 ms into the first box's wait.
    QTimer::singleShot(100, [] { std::raise(SIGTERM); });
    // Should the signal not answer them, the test must still end.
    QTimer guard;
    guard.setInterval(10000);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(LinuxMessageBox::Instance().Show("Init settings exception", "Initialization Fail", TMsgButtons::Ok,
                  TMsgIcon::Error),
        TMsgResult::Ok);
    EXPECT_TRUE(closer.Requested());
    // The end has already been requested, so the second box is answered No at once.
    EXPECT_EQ(LinuxMessageBox::Instance().Show("Next", "Vestrel", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::No);
    EXPECT_LT(clock.elapsed(), 5000) << "neither box waited for a user";
}

} // namespace

#include <QPixmap>

namespace {

// Writes a picture of the main window with a filled journal to $VESTREL_SCREENSHOT.
TEST(MainFormScreenshot, FilledJournal)
{
    // The test runs only when the variable names an output path.
    const QString path = qEnvironmentVariable("VESTREL_SCREENSHOT");
    if (path.isEmpty())
        GTEST_SKIP() << "set VESTREL_SCREENSHOT to a PNG path to take the picture";
    TRecordingEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    QTemporaryDir dir;
    QFile out(dir.filePath("events.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const char* resources[] = {"\\\\FILESRV\\Документы\\Отчёт 2026.docx", "\\\\FILESRV\\IPC$", "\\\\FILESRV\\Projects\\vestrel\\README.md",
        "\\\\NAS01\\backup\\old", "\\\\FILESRV\\Projects\\tmp", "\\\\NAS01\\photos\\IMG_0042.JPG"};
    // Saved files start with the newest event.
    for (int i = 39; i >= 0; --i) {
        const TItemAction action = TItemAction(i % 5);
        MakeTestItem({double(i * 7), IP4(0x0A630002 + i % 3), IP4(0x0A630001 + (i % 2) * 9), action,
                         resources[i % 6], i % 7 == 3})
            ->SaveToStream(out);
    }
    out.close();
    form.aOpenAccept(out.fileName());
    form.resize(1000, 600);
    form.show();
    // Ten rounds of event processing let the shown window lay itself out before it is grabbed.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    form.UpdateActions();
    EXPECT_TRUE(form.grab().save(path));
}

} // namespace
