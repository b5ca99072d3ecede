// The capture as the main window shows it: Старт without the right to capture, and the
// status bar's count of what was dropped.
#include "capture/MonitoringSvc.h"
#include "net/IntrfcesSvc.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "net/InterfaceWatch.h"
#include "platform/SettingsStore.h"
#include "platform/fake_InterfaceChanges.h"
#include "ui/OptionSettings.h"
#include "ui/dialogs/uAdaptersForm.h"
#include "ui/main/CaptureNotices.h"
#include "ui/main/uMainForm.h"
#include "ui/FakeMainFormEnv.h"
#include "CheckBoxClick.h"
#include "ModalDriver.h"

#include <QAction>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class TCaptureEnv : public TFakeMainFormEnv {
public:
    TCaptureEnv()
    {
        const auto eth = Table.AddAdapter("eth0");
        Table.AddAddress(eth, 0x0A630001, 0xFFFFFF00);
        const auto bridge = Table.AddAdapter("br0");
        Table.AddAddress(bridge, 0x0A640001, 0xFFFFFF00);
    }
    // The capture goes before the adapters it uses.
    ~TCaptureEnv() override { Mon.reset(); }
    std::vector<TServiceSlot> ServiceSlots() override
    {
        return {{"Interfaces", [this] { Ifaces = std::make_unique<TVestrelInterfaces>(Table); },
                    [this] { Ifaces.reset(); }, 1},
            CapturingMonitoringSlot(0, true)};
    }
    TVestrelInterfaces* Interfaces() override { return Ifaces.get(); }

    FakeInterfaceTable Table;
    std::unique_ptr<TVestrelInterfaces> Ifaces;
};

// Presses the action as the toolbar does and lets the window catch up.
void Press(TMainForm& form, QAction* action)
{
    form.UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    action->trigger();
    QCoreApplication::processEvents();
    form.UpdateActions();
}

QString Losses(TMainForm& form)
{
    auto* label = form.statusBar()->findChild<QLabel*>("CaptureLosses");
    return label ? label->text() : QString();
}

QLabel* Uncaptured(TMainForm& form) { return form.statusBar()->findChild<QLabel*>("UncapturedAdapters"); }

// Lets the window catch up until done holds, for at most 5 s.
bool WaitUntil(TMainForm& form, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
        form.UpdateActions();
    }
    return done();
}

// Three more adapters, the option settings as the program reads and writes them, and the
// system's word on adapter changes, refused with SubscribeError unless it is 0.
class TNoticesEnv : public TCaptureEnv {
public:
    explicit TNoticesEnv(int subscribeError = 0)
        : Changes(subscribeError ? std::make_unique<FakeInterfaceChanges>(subscribeError)
                                 : std::make_unique<FakeInterfaceChanges>())
    {
        IP4 address = 0x0A650001;
        for (const char* name : {"enp0s31f6", "wlp2s0", "lo"})
            Table.AddAddress(Table.AddAdapter(name), address += 0x100, 0xFFFFFF00);
        Watch = std::make_unique<TInterfaceWatch>(*Changes, [this] { Ifaces->Refresh(); });
        WorkingOptions = CommittedOptions = DefaultOptions();
    }
    ~TNoticesEnv() override { WorkingOptions = CommittedOptions = DefaultOptions(); }
    const TInterfaceWatch* InterfaceWatch() override { return Watch.get(); }
    std::vector<TSettingsGroupSlot> SettingsGroups() override
    {
        const auto services = [this] { return TOptionServices {Ifaces.get(), Mon.get(), nullptr}; };
        return {{"Options", [services](TRegistry& reg) { LoadOptionSettings(reg, services()); },
            [services](TRegistry& reg) { SaveOptionSettings(reg, services()); }}};
    }
    // As an earlier run left them.
    void StoreSelectedAdapters(const QStringList& names)
    {
        TRegistry reg(Store);
        reg.OpenKey(kSettingsRoot + "\\Options\\Adapters", true);
        for (const QString& name : names)
            reg.WriteString(name, "Network Interface");
    }
    QStringList StoredAdapters()
    {
        TRegistry reg(Store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot + "\\Options\\Adapters", false);
        return reg.GetValueNames();
    }

    std::unique_ptr<FakeInterfaceChanges> Changes;
    std::unique_ptr<TInterfaceWatch> Watch;
};

// Where a widget of the status bar lies in it.
QRect InBar(TMainForm& form, const QWidget* widget)
{
    return QRect(widget->mapTo(form.statusBar(), QPoint(0, 0)), widget->size());
}

// The tooltip a resting mouse would bring up over the widget; "" when none shows.
QString ToolTipOver(QWidget* widget)
{
    QToolTip::hideText();
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// While capture runs, the window names each selected adapter it does not listen on and why:
// one selected by name that is not there (a VPN's tun before it connects), one whose capture
// failed. Capture goes on meanwhile, so Стоп stays; the words go when the adapters are back.
TEST(MainFormCapture, StatusBarNamesSelectedAdaptersWithoutCaptureUntilTheyAreBack)
{
    TCaptureEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    env.Ifaces->SetSelected(0, true);
    env.Ifaces->SelectByName("tun0");
    ASSERT_TRUE(Uncaptured(form));
    EXPECT_FALSE(Uncaptured(form)->isVisible()) << "nothing to say before capture runs";
    Press(form, form.aStart);
    EXPECT_TRUE(Uncaptured(form)->isVisible());
    EXPECT_EQ(Uncaptured(form)->text(), "Нет захвата на выбранных адаптерах: tun0 (нет в системе)");

    env.Capture.FailReceive("eth0");
    const QString failed = "Нет захвата на выбранных адаптерах: tun0 (нет в системе), eth0 (сбой захвата)";
    WaitUntil(form, [&] { return Uncaptured(form)->text() == failed; });
    EXPECT_EQ(Uncaptured(form)->text(), failed) << "told by the capture itself, no refresh needed";
    form.UpdateActions();
    EXPECT_TRUE(form.aStop->isEnabled());

    env.Table.AddAddress(env.Table.AddAdapter("tun0", IF_TYPE_OTHER), 0x0A600001, 0xFFFFFF00);
    env.Ifaces->Refresh();
    EXPECT_EQ(env.Capture.OpenDevices(), (std::vector<QString> {"eth0", "tun0"}));
    EXPECT_FALSE(Uncaptured(form)->isVisible());
    EXPECT_TRUE(Uncaptured(form)->text().isEmpty());

    env.Table.RemoveAdapter("tun0");
    env.Ifaces->Refresh();
    EXPECT_EQ(Uncaptured(form)->text(), "Нет захвата на выбранных адаптерах: tun0 (нет в системе)");
    Press(form, form.aStop);
    EXPECT_FALSE(Uncaptured(form)->isVisible()) << "nothing to say once capture stopped";
    form.FormDestroy();
}

TEST(MainFormCapture, WithoutTheRightToCaptureStartSaysWhyAndCaptureDoesNotShowAsRunning)
{
    TCaptureEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    env.Ifaces->SetSelected(0, true);
    const QString reason = "You don't have permission to perform this capture on that device "
                           "(socket: Operation not permitted)";
    env.Capture.SetOpenError("eth0", TCaptureError {1, reason, true});

    Press(form, form.aStart);
    EXPECT_FALSE(env.Mon->Active());
    EXPECT_TRUE(form.aStart->isEnabled());
    EXPECT_FALSE(form.aStop->isEnabled()) << "nothing is captured, so Стоп must not look available";
    ASSERT_EQ(env.Box.ShownCount(), 1);
    const TShownMessage box = env.Box.Shown()[0];
    EXPECT_EQ(box.Caption, "MonitorThread");
    EXPECT_TRUE(box.Text.startsWith("VSLERR_SOCKETINIT -1\r\nIP: 10.99.0.1\r\n" + reason + "\r\n")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("root")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("cap_net_raw")) << box.Text.toStdString();

    // With the right granted, the same button starts capture.
    env.Capture.SetOpenError("eth0", {});
    Press(form, form.aStart);
    EXPECT_TRUE(env.Mon->Active());
    EXPECT_FALSE(form.aStart->isEnabled());
    EXPECT_TRUE(form.aStop->isEnabled());
    form.FormDestroy();
}

// A bridge and its port see the same packets: each adapter's drops are shown as its own,
// never added up into more packets than were on the wire.
TEST(MainFormCapture, StatusBarCountsKernelDropsOfEachAdapterSinceCaptureStarted)
{
    TCaptureEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    env.Ifaces->SetSelected(0, true);
    env.Ifaces->SetSelected(1, true);
    Press(form, form.aStart);
    ASSERT_TRUE(env.Mon->Active());
    const QString none = "Отброшено с запуска захвата — пакетов ядром по адаптерам: eth0 0, br0 0; событий программой: 0";
    EXPECT_EQ(Losses(form), none);

    env.Capture.AddKernelDrops("eth0", 42);
    env.Capture.AddKernelDrops("br0", 40);
    const QString dropped = "Отброшено с запуска захвата — пакетов ядром по адаптерам: eth0 42, br0 40; событий программой: 0";
    WaitUntil(form, [&] { return Losses(form) == dropped; });
    EXPECT_EQ(Losses(form), dropped);

    Press(form, form.aStop);
    EXPECT_EQ(Losses(form), dropped) << "the count stays after Стоп";
    Press(form, form.aStart);
    EXPECT_EQ(Losses(form), none) << "and starts again from zero with Старт";
    form.FormDestroy();
}

} // namespace

namespace {

// At the size a first start gives the window, three adapters dropping and one selected
// adapter absent, with adapter changes followed or not: the missing capture is said first
// and whole; the notices after it are shortened with "…", whole in their tooltips; a line
// parts each from the next, none lies over another or beyond the bar.
TEST(MainFormCapture, StatusBarAtTheFirstStartSizeSaysTheMissingCaptureFirstAndShortensTheRest)
{
    for (const int watchError : {0, EACCES}) {
        SCOPED_TRACE(watchError);
        TNoticesEnv env(watchError);
        env.StoreSelectedAdapters({"eth0", "br0", "enp0s31f6", "u5x0"});
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        form.show();
        ASSERT_EQ(form.width(), 772);
        Press(form, form.aStart);
        ASSERT_TRUE(env.Mon->Active());
        for (const char* name : {"eth0", "br0", "enp0s31f6"})
            env.Capture.AddKernelDrops(name, 1234567);
        ASSERT_TRUE(WaitUntil(form, [&] { return Losses(form).contains("enp0s31f6 1234567"); }))
            << Losses(form).toStdString();

        QLabel* notice = Uncaptured(form);
        ASSERT_TRUE(notice && notice->isVisible());
        EXPECT_EQ(notice->text(), "Нет захвата на выбранных адаптерах: u5x0 (нет в системе)");
        std::vector<QLabel*> after;
        for (const char* name : {"AdapterWatch", "CaptureLosses"}) {
            auto* label = form.statusBar()->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr) << name;
            if (label->isVisible())
                after.push_back(label);
        }
        ASSERT_EQ(after.size(), watchError ? 2u : 1u);
        // Whole where it is painted: room for all of it, inside the bar, before the others.
        ASSERT_TRUE(WaitUntil(form, [&] {
            return notice->contentsRect().width() >= notice->fontMetrics().horizontalAdvance(notice->text());
        })) << notice->width() << " px for the missing capture";
        const QRect bar = form.statusBar()->rect();
        std::vector<QRect> order {InBar(form, notice)};
        for (QLabel* label : after)
            order.push_back(InBar(form, label));
        std::vector<QRect> lines;
        for (QFrame* frame : form.statusBar()->findChildren<QFrame*>())
            if (frame->frameShape() == QFrame::VLine && frame->isVisible())
                lines.push_back(InBar(form, frame));
        ASSERT_EQ(lines.size(), after.size()) << "a line between neighbours";
        std::sort(lines.begin(), lines.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_TRUE(bar.contains(order[i])) << "notice " << i << " lies beyond the bar";
            EXPECT_GT(order[i].width(), 0) << "notice " << i;
            if (i + 1 < order.size()) {
                EXPECT_LT(order[i].right(), lines[i].left()) << "notice " << i;
                EXPECT_LT(lines[i].right(), order[i + 1].left()) << "notice " << i + 1;
            }
        }

        auto* whole = dynamic_cast<TElidedLabel*>(notice);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->ShownText(), notice->text());
        for (QLabel* label : after) {
            auto* shortened = dynamic_cast<TElidedLabel*>(label);
            ASSERT_NE(shortened, nullptr);
            const QString shown = shortened->ShownText();
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && label->text().startsWith(shown.chopped(1)))
                << label->objectName().toStdString() << ": " << shown.toStdString();
            EXPECT_TRUE(ToolTipOver(label).startsWith(label->text())) << ToolTipOver(label).toStdString();
        }
        EXPECT_TRUE(after.back()->toolTip().contains("каждый один раз")) << "the drop figure says what it counts";
        form.grab(); // painted as laid out

        // Narrower than the missing capture's words: they end in "…" too, whole in the tooltip,
        // and the notices after it still show that they are there.
        form.resize(300, form.height());
        ASSERT_TRUE(WaitUntil(form, [&] { return whole->Elided(); })) << form.width() << " px wide";
        EXPECT_TRUE(whole->ShownText().endsWith(QChar(0x2026))) << whole->ShownText().toStdString();
        EXPECT_TRUE(ToolTipOver(notice).startsWith(notice->text())) << ToolTipOver(notice).toStdString();
        for (QLabel* label : after)
            EXPECT_GT(label->width(), 0) << label->objectName().toStdString();
        QToolTip::hideText();
        form.FormDestroy();
    }
}

// The system refuses the word on adapter changes: the status bar says so once, with the
// reason, for the whole run, and no box interrupts the start. When the word comes, nothing is said.
TEST(MainFormCapture, StatusBarSaysOnceThatAdapterChangesAreNotFollowed)
{
    const QString refused = "Изменения адаптеров не отслеживаются: система не дала подписаться на уведомления о них ("
        + qt_error_string(EACCES) + ")";
    for (const int error : {EACCES, 0}) {
        SCOPED_TRACE(error);
        TNoticesEnv env(error);
        EXPECT_EQ(env.Watch->Watching(), error == 0);
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        form.show();
        const auto saying = [&] {
            int count = 0;
            for (QLabel* label : form.statusBar()->findChildren<QLabel*>())
                count += label->isVisible() && label->text().contains("не отслеживаются");
            return count;
        };
        auto* watch = form.statusBar()->findChild<QLabel*>("AdapterWatch");
        ASSERT_NE(watch, nullptr);
        if (error == 0) {
            EXPECT_EQ(saying(), 0);
            form.FormDestroy();
            continue;
        }
        EXPECT_EQ(watch->text(), refused);
        EXPECT_TRUE(watch->toolTip().contains("«Обновить»")) << "and how to follow them by hand";
        EXPECT_EQ(saying(), 1);
        env.Ifaces->SetSelected(0, true);
        Press(form, form.aStart);
        env.Ifaces->Refresh();
        Press(form, form.aStop);
        EXPECT_EQ(saying(), 1) << "still there, and only once";
        EXPECT_EQ(env.Box.ShownCount(), 0);
        form.FormDestroy();
    }
}

// An adapter selected in an earlier run and gone for good is named at every start; the
// user unchecks it in the adapters dialog (a click on its check box, Esc to close): capture
// no longer misses it, and the selection written at exit no longer holds it.
TEST(MainFormCapture, AbsentAdapterUncheckedInTheDialogIsNoLongerMissedNorStored)
{
    TNoticesEnv env;
    env.StoreSelectedAdapters({"eth0", "u5x0"});
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    Press(form, form.aStart);
    ASSERT_TRUE(env.Mon->Active());
    EXPECT_EQ(Uncaptured(form)->text(), "Нет захвата на выбранных адаптерах: u5x0 (нет в системе)");

    bool unchecked = false;
    DriveNextModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TAdaptersForm*>(modal);
        ASSERT_NE(dialog, nullptr);
        const QList<QListWidgetItem*> rows = dialog->IfsCheck->findItems("u5x0 (нет в системе)", Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        ASSERT_EQ(rows[0]->checkState(), Qt::Checked);
        ClickCheckBox(dialog->IfsCheck, dialog->IfsCheck->row(rows[0]));
        unchecked = rows[0]->checkState() == Qt::Unchecked;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog->IfsCheck, &escape);
    });
    Press(form, form.aAdapterSelect);
    EXPECT_TRUE(unchecked);
    EXPECT_FALSE(Uncaptured(form)->isVisible()) << Uncaptured(form)->text().toStdString();
    EXPECT_EQ(env.Capture.OpenDevices(), std::vector<QString> {"eth0"});
    form.FormDestroy();
    EXPECT_EQ(env.StoredAdapters(), QStringList {"eth0"});
}

} // namespace
