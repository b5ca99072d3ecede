// The program's own settings groups through start-up and exit of the main window, on a
// settings file on disk: what the file holds after a run is what the user left.
#include "app/VestrelEnv.h"
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "platform/linux_SettingsStore.h"
#include "support/ItemListSource.h"
#include "ui/ModalDriver.h"
#include "ui/lists/uItemsView.h"
#include "ui/OptionSettings.h"
#include "ui/constraints/uConstraintsFilter.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/main/uFilterFrame.h"
#include "ui/main/uMainForm.h"
#include "ui/FakeMainFormEnv.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/main/uSessionFrame.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QToolButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The services the settings act on, the real groups, and the settings file at Path.
class TStoredSettingsEnv : public TFakeFindMainFormEnv {
public:
    explicit TStoredSettingsEnv(const QString& path) : FPath(path) {}

    ISettingsStore& Settings() override
    {
        if (!FStore)
            FStore = std::make_unique<LinuxSettingsStore>(FPath);
        return *FStore;
    }
    std::vector<TSettingsGroupSlot> SettingsGroups() override
    {
        return ProgramSettingsGroups([this] { return TOptionServices {nullptr, Mon.get(), nullptr}; },
            [this] { return FilterSvc.get(); });
    }

private:
    QString FPath;
    std::unique_ptr<LinuxSettingsStore> FStore;
};

// Every setting the groups read back at its built-in default, as in a new process.
void ResetSettings()
{
    WorkingOptions = CommittedOptions = DefaultOptions();
    ViewControl = ViewComputers = true;
    WidthComputers = 170;
    MonitoringViewSettings = TItemsViewSettings();
    FilterViewSettings = TItemsViewSettings();
    const int sessionWidths[kSessionColumnCount] = {80, 80, 80, 80, 100, 100, 100};
    std::copy(std::begin(sessionWidths), std::end(sessionWidths), SessionColumnWidths);
    WorkingFilterSettings = CommittedFilterSettings = DefaultFilterSettings();
    WorkingFindSettings = CommittedFindSettings = TFindSettings();
}

const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const QByteArray kRoot = "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel";

class StoredSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        QDir().mkpath(Dir.filePath("data"));
    }
    void TearDown() override { ResetSettings(); }

    QString Path() const { return Dir.filePath("Vestrel.reg"); }
    void Store(const QByteArray& text)
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray Stored() const
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One start and exit of the program; during runs while it is up. The boxes shown.
    std::vector<TShownMessage> Run(const std::function<void(TMainForm&, TStoredSettingsEnv&)>& during = {})
    {
        ResetSettings();
        TStoredSettingsEnv env(Path());
        {
            TMainForm form(env);
            EXPECT_TRUE(form.FormCreate());
            if (during)
                during(form, env);
            form.FormDestroy();
        }
        return env.Box.Shown();
    }

    QTemporaryDir Dir;
};

TEST_F(StoredSettingsTest, ABadValueIsReportedOnceAndReplacedTheRestIsRead)
{
    Store(kHeader + kRoot + "\\Filtering]\r\n\"Columns\"=hex:d7,00\r\n\"OrderColumn\"=dword:00000002\r\n"
          "\"ResourceWidth\"=dword:00000123\r\n\r\n"
          + kRoot + "\\Session]\r\n\"TcpLAddrWidth\"=dword:00000037\r\n\r\n"
          + kRoot + "\\FilterSettings]\r\n\"FontColor\"=dword:00abcdef\r\n\r\n"
          + kRoot + "\\Find]\r\n\"BkColor\"=dword:00123456\r\n");
    const auto boxes = Run([](TMainForm&, TStoredSettingsEnv&) {
        EXPECT_EQ(FilterViewSettings.Columns, 215) << "the default in its place";
        EXPECT_EQ(FilterViewSettings.OrderColumn, 2);
        EXPECT_EQ(FilterViewSettings.ColumnWidths[7], 0x123);
        EXPECT_EQ(SessionColumnWidths[0], 0x37);
        EXPECT_EQ(WorkingFilterSettings.FontColor, 0xABCDEFu);
        EXPECT_EQ(CommittedFindSettings.BkColor, 0x123456u);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Init settings exception");
    EXPECT_EQ(boxes[0].Caption, "Initialization Fail");
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Error);

    const QByteArray saved = Stored();
    EXPECT_TRUE(saved.contains("\"Columns\"=hex:d7\r\n\"OrderColumn\"=dword:00000002")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"TcpLAddrWidth\"=dword:00000037"));
    EXPECT_TRUE(saved.contains("\"FontColor\"=dword:00abcdef"));
    EXPECT_TRUE(saved.contains("\"BkColor\"=dword:00123456"));
    EXPECT_TRUE(Run().empty()) << "replaced at exit: the next start has nothing to report";
}


// The live and the filtered view keep their layout alike, each under its own key: a sort
// column below -1 reads as unsorted, a width of the wrong type keeps its default, and the
// exit writes back what was read.
TEST_F(StoredSettingsTest, BothEventViewsReadAndWriteTheirLayoutAlike)
{
    const struct {
        const char* Key;
        TItemsViewSettings* Settings;
    } views[] = {{"Monitoring", &MonitoringViewSettings}, {"Filtering", &FilterViewSettings}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.Key);
        Store(kHeader + kRoot + "\\" + view.Key
              + "]\r\n\"Columns\"=hex:ff\r\n\"OrderColumn\"=dword:fffffff9\r\n\"OrderAsc\"=dword:00000001\r\n"
                "\"SrcWidth\"=dword:00000077\r\n\"DestWidth\"=\"wide\"\r\n\r\n");
        Run([&](TMainForm&, TStoredSettingsEnv&) {
            EXPECT_EQ(view.Settings->Columns, 0xFF);
            EXPECT_EQ(view.Settings->OrderColumn, -1);
            EXPECT_TRUE(view.Settings->OrderAsc);
            EXPECT_EQ(view.Settings->ColumnWidths[2], 0x77);
            EXPECT_EQ(view.Settings->ChosenWidths, 1u << 2) << "only the width of the right type is taken";
        });
        const QByteArray saved = Stored();
        EXPECT_TRUE(saved.contains("\"Columns\"=hex:ff\r\n\"OrderColumn\"=dword:ffffffff\r\n\"OrderAsc\"=dword:00000001"))
            << saved.toStdString();
        EXPECT_TRUE(saved.contains("\"SrcWidth\"=dword:00000077")) << saved.toStdString();
    }
}

TEST_F(StoredSettingsTest, OpeningAndCancellingEachSettingsDialogChangesNoByte)
{
    // Names and colours stored while their switches are off were never applied.
    Store(kHeader + kRoot + "\\Options]\r\n\"Monitor\"=dword:00000000\r\n\"MonitorFile\"=\"/srv/logs/capture.log\"\r\n"
          "\"Computers\"=dword:00000000\r\n\"ComputersFile\"=\"/srv/logs/computers.log\"\r\n\r\n"
          + kRoot + "\\FilterSettings]\r\n\"Highlight\"=dword:00000000\r\n\"FontColor\"=dword:00abcdef\r\n"
          "\"FilterFile\"=\"/srv/logs/Filter.log\"\r\n\r\n"
          + kRoot + "\\Find]\r\n\"Highlight\"=dword:00000000\r\n\"BkColor\"=dword:00123456\r\n");
    EXPECT_TRUE(Run().empty());
    const QByteArray before = Stored();
    EXPECT_TRUE(before.contains("\"MonitorFile\"=\"/srv/logs/capture.log\"")) << before.toStdString();

    int shown = 0;
    Run([&](TMainForm& form, TStoredSettingsEnv&) {
        for (QAction* action : {form.aSettings, form.aSetupFilter, form.aFindItems}) {
            SCOPED_TRACE(action->objectName().toStdString());
            ASSERT_TRUE(action->isEnabled());
            bool seen = false;
            DriveNextModal([&](QWidget* modal) {
                seen = modal != nullptr;
                QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(target, &press);
            });
            action->trigger();
            EXPECT_TRUE(seen) << "the dialog was shown";
            shown += seen;
        }
    });
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(Stored(), before);
}

TEST_F(StoredSettingsTest, TheFilterThatComesBackOnIsTheOneTheUserSet)
{
    Store(kHeader);
    Run([](TMainForm& form, TStoredSettingsEnv& env) {
        TItemConstraints& set = env.FilterSvc->Constraints();
        set.Actions = ActionBit(TItemAction::Delete);
        set.AddIP({true, 0x0A000005});
        set.AddResource({false, QStringLiteral("*.doc;Отчёт*")});
        FindConstraints->AddResource({true, QStringLiteral("*.tmp")});
        form.aFilterOn->trigger();
        EXPECT_TRUE(env.FilterSvc->Active());
    });
    Run([](TMainForm&, TStoredSettingsEnv& env) {
        const TItemConstraints& set = env.FilterSvc->Constraints();
        EXPECT_TRUE(env.FilterSvc->Active());
        EXPECT_EQ(set.Actions, ActionBit(TItemAction::Delete));
        ASSERT_EQ(set.IPCount(), 1);
        EXPECT_EQ(set.GetIP(0)->IP, 0x0A000005u);
        ASSERT_EQ(set.ResourceCount(), 1);
        EXPECT_EQ(set.GetResource(0)->Mask, "*.doc;Отчёт*");
        ASSERT_EQ(FindConstraints->ResourceCount(), 1);
        EXPECT_TRUE(FindConstraints->GetResource(0)->Exclude);
    });

    // A condition that cannot be read: the filter stays off, the rest of its set is kept.
    QByteArray damaged = Stored();
    damaged.replace("\"IP0\"=\"S;10.0.0.5\"", "\"IP0\"=\"S;10.0.0.500\"");
    Store(damaged);
    const auto boxes = Run([](TMainForm&, TStoredSettingsEnv& env) {
        EXPECT_FALSE(env.FilterSvc->Active());
        EXPECT_EQ(env.FilterSvc->Constraints().IPCount(), 0);
        EXPECT_EQ(env.FilterSvc->Constraints().ResourceCount(), 1);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Init settings exception");

    // Files from before conditions were kept: the filter comes on as before, with none.
    Store(kHeader + kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n");
    EXPECT_TRUE(Run([](TMainForm&, TStoredSettingsEnv& env) {
        EXPECT_TRUE(env.FilterSvc->Active());
        EXPECT_EQ(env.FilterSvc->Constraints().ResourceCount(), 0);
    }).empty());
}

// A filter held off by a condition that cannot be read: its stored switch changes only when
// the user switches it, its stored conditions only when the user switches or edits them.
TEST_F(StoredSettingsTest, AFilterHeldOffKeepsItsStoredSwitchUntilTheUserChangesIt)
{
    const QByteArray held = kHeader + kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n" + kRoot
        + "\\FilterSettings\\Constraints]\r\n\"IP0\"=\"S;10.0.0.500\"\r\n\"Resource0\"=\"0;*.doc\"\r\n";
    struct TCase {
        const char* Name;
        std::function<void(TMainForm&, TStoredSettingsEnv&)> User;
        QList<QByteArray> Stored;
        QList<QByteArray> Gone;
    };
    const TCase cases[] = {
        {"nothing changed", [](TMainForm&, TStoredSettingsEnv&) {},
            {"\"Active\"=dword:00000001", "\"IP0\"=\"S;10.0.0.500\"", "\"Resource0\"=\"0;*.doc\""}, {}},
        {"switched on and off again",
            [](TMainForm& form, TStoredSettingsEnv&) {
                form.aFilterOn->trigger();
                QCoreApplication::processEvents(); // the action states follow when idle
                ASSERT_TRUE(form.aFilterOff->isEnabled());
                form.aFilterOff->trigger();
            },
            {"\"Active\"=dword:00000000", "\"Resource0\"=\"0;*.doc\""}, {"10.0.0.500"}},
        {"switched on", [](TMainForm& form, TStoredSettingsEnv&) { form.aFilterOn->trigger(); },
            {"\"Active\"=dword:00000001", "\"Resource0\"=\"0;*.doc\""}, {"10.0.0.500"}},
        {"conditions edited",
            [](TMainForm&, TStoredSettingsEnv& env) { env.FilterSvc->Constraints().AddIP({true, 0x0A000005}); },
            {"\"Active\"=dword:00000001", "\"IP0\"=\"S;10.0.0.5\"", "\"Resource0\"=\"0;*.doc\""}, {"10.0.0.500"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Store(held);
        const auto boxes = Run([&](TMainForm& form, TStoredSettingsEnv& env) {
            EXPECT_FALSE(env.FilterSvc->Active());
            c.User(form, env);
        });
        EXPECT_EQ(boxes.size(), 1u) << "the condition is reported";
        const QByteArray saved = Stored();
        for (const QByteArray& text : c.Stored)
            EXPECT_TRUE(saved.contains(text)) << text.toStdString() << "\n" << saved.toStdString();
        for (const QByteArray& text : c.Gone)
            EXPECT_FALSE(saved.contains(text)) << text.toStdString() << "\n" << saved.toStdString();
    }
}

// The cells of a shown event list whose text is cut, as "row,column 'text'"; the lists
// draw their texts 3 pixels in on each side, the first column behind a 16-pixel mark slot.
std::vector<std::string> CutCells(TItemsListView& list)
{
    std::vector<std::string> cut;
    const QAbstractItemModel* model = list.model();
    for (int row = 0; row < model->rowCount() && list.rowViewportPosition(row) < list.viewport()->height(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString text = model->index(row, column).data().toString();
            if (list.fontMetrics().horizontalAdvance(text) > list.columnWidth(column) - 6 - (column == 0 ? 19 : 0))
                cut.push_back(std::to_string(row) + ',' + std::to_string(column) + " '" + text.toStdString() + "'");
        }
    return cut;
}

// A run that never shows the filtered view, nor some columns, stores their widths as a
// shown list fits them: the next run's filtered view cuts no time, as the live view does.
TEST_F(StoredSettingsTest, WidthsOfAViewNotShownAreStoredAsAShownListFitsThem)
{
    // Both views with the date and every column; the live view shows only a few of them.
    Store(kHeader + kRoot + "\\Filtering]\r\n\"Columns\"=hex:ff\r\n\r\n" + kRoot
        + "\\Monitoring]\r\n\"Columns\"=hex:d7\r\n");
    Run([](TMainForm& form, TStoredSettingsEnv&) {
        form.show();
        QApplication::processEvents();
        ASSERT_NE(form.MonitoringView(), nullptr);
    });

    const QString journal = Dir.filePath("journal.txt");
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 20; ++i) {
            char line[kEventLineLength];
            MakeTestItem({3600.0 * 11 + 58 + i * 0.5, IP4(0xC0A8C8C8u - IP4(i)), IP4(0x0A0A0A0Au + IP4(i)),
                TItemAction::CreateDir, "\\\\FILESERVER\\docs"})
                ->FormatLine(line);
            file.write(line, kEventLineLength);
        }
    }
    Store(Stored().replace("\"Columns\"=hex:d7", "\"Columns\"=hex:ff"));
    Run([&](TMainForm& form, TStoredSettingsEnv& env) {
        form.resize(1700, 600);
        form.show();
        env.FilterSvc->SetActive(true);
        form.aOpenAccept(journal);
        QApplication::processEvents();
        ASSERT_GT(form.MonitoringView()->ListLog->model()->rowCount(), 0);
        EXPECT_EQ(CutCells(*form.MonitoringView()->ListLog), std::vector<std::string> {}) << "the live view";

        form.ExpressButtons[2]->click();
        QApplication::processEvents();
        ASSERT_NE(form.FilterView(), nullptr);
        ASSERT_GT(form.FilterView()->ListLog->model()->rowCount(), 0);
        EXPECT_EQ(CutCells(*form.FilterView()->ListLog), std::vector<std::string> {}) << "the filtered view";
    });
}

} // namespace
