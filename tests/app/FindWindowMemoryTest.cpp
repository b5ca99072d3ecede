// The built program on a real X server with a window manager, driven as a user does with
// xdotool: a large journal opened through the Open dialog, then finds whose windows are
// closed from the window manager. The memory each window took goes back to the system when
// it closes, so the program after three finds is as large as before the first.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/BuiltProgram.h"
#include "support/ItemListSource.h"
#include "support/ResidentMemory.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps freed memory in quarantine: only the windows' going and
// the program's clean end are checked there, on a smaller journal.
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif
constexpr int kJournalEvents = kMeasured ? 300000 : 30000;

// The resident memory once the program has done what it was asked and the figure has
// stopped changing for a moment.
qint64 SettledResidentBytes(qint64 pid)
{
    EXPECT_TRUE(WaitUntilIdle(pid)) << "the program stayed busy";
    qint64 last = ResidentBytes(pid);
    if (!kMeasured)
        return last;
    for (int i = 0; i < 100; ++i) {
        QThread::msleep(300);
        const qint64 now = ResidentBytes(pid);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

TEST(FindWindowMemoryTest, ClosedFindWindowsGiveTheirMemoryBack)
{
    if (const std::string missing = MissingForTheDesktop(); !missing.empty())
        GTEST_SKIP() << missing;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString journal = home.filePath(QStringLiteral("journal.txt"));
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kJournalEvents; ++i) {
            const QByteArray resource = "\\\\srv\\share\\file" + QByteArray::number(i) + ".txt";
            MakeTestItem({double(i), IP4(0x0A000000 + i), 0x0A010001, TItemAction::Open, resource.constData()})
                ->SaveToStream(file);
        }
    }
    TXDesktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.Start(why)) << why;
    QProcess program;
    const TStopOnExit stopper(program);
    ASSERT_TRUE(StartProgram(program, desktop.Env, QStringLiteral("xcb"), home.path(), {}, 10000));
    const qint64 pid = program.processId();
    const QString main = desktop.Find(QStringLiteral("^Vestrel$"));
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";

    // Whether the program shows Window.
    const auto shown = [&](const QString& window) { return desktop.Windows(pid, true).contains(window); };

    // Ctrl+O, the journal's name typed into the dialog, Enter; typed again over the first
    // try when the dialog, done with what it got, still stands.
    const qint64 empty = SettledResidentBytes(pid);
    desktop.Tool({"windowactivate", "--sync", main, "key", "ctrl+o"});
    const QString open = desktop.Find(QStringLiteral("^Открыть$"));
    ASSERT_FALSE(open.isEmpty()) << "no Open dialog";
    for (int attempt = 0; attempt < 3 && shown(open); ++attempt) {
        ASSERT_TRUE(WaitUntilIdle(pid));
        desktop.Tool({"windowactivate", "--sync", open, "key", "ctrl+a"});
        desktop.Tool({"type", "--delay", "5", journal});
        desktop.Tool({"key", "--window", open, "Return"});
        ASSERT_TRUE(WaitUntilIdle(pid)) << "the journal did not load";
    }
    ASSERT_TRUE(WaitFor([&] { return !shown(open); })) << "the Open dialog stayed";
    const qint64 loaded = SettledResidentBytes(pid);
    if (kMeasured) {
        ASSERT_GT(loaded - empty, qint64(kJournalEvents) * 64) << "the journal was not loaded";
    }

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const qint64 before = SettledResidentBytes(pid);
        // The find's editor: its OK button is the first after the page tree. An editor that
        // still stands once the program is done with the keys is closed and opened afresh.
        QString editor;
        for (int attempt = 0; attempt < 3 && (editor.isEmpty() || shown(editor)); ++attempt) {
            if (!editor.isEmpty()) {
                desktop.Tool({"key", "--window", editor, "Escape"});
                ASSERT_TRUE(WaitFor([&] { return !shown(editor); })) << "the find editor stayed";
            }
            ASSERT_TRUE(WaitUntilIdle(pid));
            desktop.Tool({"windowactivate", "--sync", main, "key", "ctrl+f"});
            editor = desktop.Find(QStringLiteral("^Find Settings$"));
            ASSERT_FALSE(editor.isEmpty()) << "no find editor";
            ASSERT_TRUE(WaitUntilIdle(pid));
            desktop.Tool({"windowactivate", "--sync", editor, "key", "Tab", "space"});
            ASSERT_TRUE(WaitUntilIdle(pid)) << "the find did not end";
        }
        const QString found = desktop.Find(QStringLiteral("^Find Items$"));
        ASSERT_FALSE(found.isEmpty()) << "the find opened no window";
        const qint64 held = SettledResidentBytes(pid) - before;
        if (kMeasured) {
            ASSERT_GT(held, qint64(kJournalEvents) * 64) << "the window's events take less memory than events do";
        }

        // Closed from the window manager.
        desktop.Tool({"windowactivate", "--sync", found, "key", "alt+F4"});
        ASSERT_TRUE(WaitFor([&] { return !shown(found); })) << "the window stayed";
        const qint64 left = SettledResidentBytes(pid) - before;
        if (kMeasured) {
            EXPECT_LT(left, held / 4) << "of " << held / 1024 << " KiB the window held, " << left / 1024
                                      << " KiB stay with the program after it closed";
        }
    }
    if (kMeasured) {
        EXPECT_LT(SettledResidentBytes(pid) - loaded, (loaded - empty) / 4) << "the program grew over the finds";
    }

    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

} // namespace
