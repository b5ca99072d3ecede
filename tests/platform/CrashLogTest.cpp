// The crash log: a record with a usable stack for every throw in any thread, whole records
// under concurrent throws, no recursion from throws inside the writer, the unhandled
// exception handler's record, box and end of the program.
#include "platform/CrashLog.h"
#include "platform/Errors.h"
#include "platform/CodePages.h"
#include "platform/fake_MessageBox.h"
#include "platform/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

__attribute__((noinline)) void ThrowConvertError(const char* message)
{
    throw EConvertError(message);
}

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetCrashLogFiles({LogPath()});
        StartExceptionTracking();
    }
    void TearDown() override
    {
        StopExceptionTracking();
        SetCrashLogFiles(Saved);
    }

    QString LogPath() const { return Dir.filePath("Vestrel.log"); }
    QByteArray Log() const
    {
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The log as records: each starts with an empty line.
    QList<QByteArray> Records() const
    {
        QList<QByteArray> records = Log().split('\n');
        QList<QByteArray> result;
        QByteArray current;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records[i] == "\r" && !current.isEmpty()) {
                result << current;
                current.clear();
            }
            current += records[i] + (i + 1 < records.size() ? "\n" : "");
        }
        if (!current.isEmpty())
            result << current;
        return result;
    }

    QStringList Saved = CrashLogFiles();
    QTemporaryDir Dir;
};

TEST_F(CrashLogTest, AHandledThrowLeavesARecordWithItsStack)
{
    ASSERT_TRUE(ThrowHookPresent());
    ASSERT_TRUE(ExceptionTrackingActive());
    try {
        ThrowConvertError("Invalid IP4 address");
    } catch (const EConvertError&) {
    }
    const QList<QByteArray> records = Records();
    ASSERT_EQ(records.size(), 1) << Log().toStdString();
    const QByteArray& record = records[0];
    ASSERT_TRUE(record.endsWith("\r\n"));
    const QList<QByteArray> lines = record.chopped(2).split('\n');
    ASSERT_GE(lines.size(), 5);
    for (const QByteArray& line : lines.mid(0, lines.size() - 1))
        EXPECT_TRUE(line.endsWith('\r')) << "every line ends with CR LF";
    EXPECT_EQ(lines[0], "\r");
    EXPECT_GT(lines[1].size(), 2);  // the date and time
    EXPECT_EQ(lines[2], "Exception: EConvertError\r");
    EXPECT_EQ(lines[3], "Message: Invalid IP4 address\r");

    // Stack: the raising routine first, module name and offsets on every line.
    const QRegularExpression frame(R"(^\([0-9a-f]{8,}\)\{[^}]+\} .+)");
    for (const QByteArray& line : lines.mid(4))
        EXPECT_TRUE(frame.match(QString::fromLatin1(line.trimmed())).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines[4].contains("ThrowConvertError")) << lines[4].toStdString();
    EXPECT_TRUE(lines[4].contains("{tests_platform}")) << lines[4].toStdString();
    EXPECT_TRUE(lines[4].contains("CrashLogTest.cpp")) << lines[4].toStdString();
    EXPECT_TRUE(record.contains("AHandledThrowLeavesARecordWithItsStack"));
    // The program's own routines, exported or not (the raising one is file-local), carry
    // the offset within the routine, as the libraries' do.
    const QRegularExpression ownFrame(R"(^\([0-9a-f]+\)\{tests_platform\} (.+) \+ \$[0-9a-f]+( \(Line \d+, "[^"]+"\))?$)");
    int ownFrames = 0;
    for (const QByteArray& line : lines.mid(4)) {
        const QString text = QString::fromLatin1(line.trimmed());
        if (!text.contains(QLatin1String("{tests_platform}")) || text.contains(QLatin1String("} ??")))
            continue;
        ++ownFrames;
        EXPECT_TRUE(ownFrame.match(text).hasMatch()) << line.toStdString();
    }
    EXPECT_GE(ownFrames, 3);
}

// The settings file's reader raises its own error on a damaged file: its record says what
// is wrong and where.
TEST_F(CrashLogTest, ADamagedSettingsFileLeavesARecordThatSaysWhatIsWrong)
{
    const TSettingsFileResult read = ParseSettingsFile("not a settings file\r\n");
    ASSERT_FALSE(read.Error.isEmpty());
    const QList<QByteArray> records = Records();
    ASSERT_EQ(records.size(), 1) << Log().toStdString();
    const QList<QByteArray> lines = records[0].split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[2].startsWith("Exception: ") && lines[2].contains("ParseError")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "Message: " + read.Error.toUtf8() + "\r");
    EXPECT_TRUE(read.Error.startsWith(QLatin1String("line 1: "))) << read.Error.toStdString();
}

TEST_F(CrashLogTest, ThrowsOfEveryKindAndThreadAreLogged)
{
    std::thread worker([] {
        try {
            throw std::runtime_error("from the worker");
        } catch (const std::exception&) {
        }
    });
    worker.join();
    try {
        throw 42;
    } catch (int) {
    }
    try {
        ThrowConvertError("Запрос отклонён");
    } catch (const Exception&) {
    }
    const QList<QByteArray> records = Records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_TRUE(records[0].contains("\r\nException: std::runtime_error\r\nMessage: from the worker\r\n"));
    EXPECT_TRUE(records[1].contains("\r\nException: int\r\nMessage: \r\n"));
    // The file's code page is Windows-1251.
    EXPECT_TRUE(records[2].contains("Message: " + UnicodeToAnsi(QStringLiteral("Запрос отклонён")) + "\r\n"));
}

TEST_F(CrashLogTest, ConcurrentThrowsLeaveWholeRecords)
{
    constexpr int kThreads = 8;
    constexpr int kThrows = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kThrows; ++i) {
                try {
                    throw std::runtime_error("worker " + std::to_string(t));
                } catch (const std::exception&) {
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const QList<QByteArray> records = Records();
    ASSERT_EQ(records.size(), kThreads * kThrows);
    const QRegularExpression whole(R"(^\r\n[^\r\n]+\r\nException: std::runtime_error\r\nMessage: worker \d\r\n(\([0-9a-f]+\)\{[^\r\n]+\r\n)+$)");
    for (const QByteArray& record : records)
        ASSERT_TRUE(whole.match(QString::fromLatin1(record)).hasMatch()) << record.toStdString();
}

// An exception whose message is built by throwing and catching inside: the writer meets
// a throw while it writes.
class ReentrantError : public std::exception {
public:
    const char* what() const noexcept override
    {
        try {
            throw std::logic_error("inner");
        } catch (...) {
        }
        return "outer";
    }
};

TEST_F(CrashLogTest, ThrowsInsideTheWriterAreNotLoggedAgain)
{
    try {
        throw ReentrantError();
    } catch (const std::exception&) {
    }
    const QList<QByteArray> records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains("Message: outer\r\n"));
    EXPECT_FALSE(Log().contains("inner"));
}

TEST_F(CrashLogTest, NothingIsLoggedWhileTrackingIsOff)
{
    StopExceptionTracking();
    try {
        ThrowConvertError("quiet");
    } catch (const Exception&) {
    }
    EXPECT_FALSE(QFile::exists(LogPath()));
}

TEST_F(CrashLogTest, RecordsGoToTheFirstFileThatTakesThem)
{
    QFile blocker(Dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString fallback = Dir.filePath("state/Vestrel/Vestrel.log");
    SetCrashLogFiles({Dir.filePath("not-a-folder/Vestrel.log"), fallback});
    EXPECT_EQ(CrashLogPath(), Dir.filePath("not-a-folder/Vestrel.log"));
    EXPECT_EQ(AppendToLogFile("one\r\n"), fallback);  // its folders are created
    EXPECT_EQ(AppendToLogFile("two\r\n"), fallback);
    QFile file(fallback);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "one\r\ntwo\r\n");

    SetCrashLogFiles({Dir.filePath("not-a-folder/Vestrel.log")});
    EXPECT_EQ(AppendToLogFile("lost\r\n"), QString());
}

// A named pipe nobody reads and a link to a device are passed over for the next file: an
// open or a write there could wait for good, at every throw of the program.
TEST_F(CrashLogTest, APipeOrADeviceIsPassedOverWithoutWaiting)
{
    const QString fifo = Dir.filePath("pipe.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = Dir.filePath("device.log");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    const QString fallback = Dir.filePath("Vestrel.log");
    SetCrashLogFiles({fifo, device, fallback});
    auto append = std::async(std::launch::async, [] { return AppendToLogFile("one\r\n"); });
    if (append.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A reader lets the waiting writer go.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        append.wait();
        ::close(reader);
        FAIL() << "the record waited on the pipe";
    }
    EXPECT_EQ(append.get(), fallback);
    EXPECT_EQ(Log(), "one\r\n");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(CrashLogTest, TheDefaultFileIsInTheStateFolderNeverBesideTheExecutable)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", "/var/tmp/state");
    const QStringList files = DefaultCrashLogFiles();
    // Unset or relative: the default under the home folder.
    qputenv("HOME", "/home/someone");
    qunsetenv("XDG_STATE_HOME");
    const QStringList unset = DefaultCrashLogFiles();
    qputenv("XDG_STATE_HOME", "relative/state");
    const QStringList relative = DefaultCrashLogFiles();
    qputenv("HOME", savedHome);
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
    // The test program's folder is writable, as /usr/bin is for root: it is not used.
    EXPECT_EQ(files, QStringList {"/var/tmp/state/Vestrel/Vestrel.log"});
    EXPECT_EQ(unset, QStringList {"/home/someone/.local/state/Vestrel/Vestrel.log"});
    EXPECT_EQ(relative, unset);
}

TEST_F(CrashLogTest, UnhandledExceptionAppendsItsRecordShowsTheBoxAndEnds)
{
    std::exception_ptr error;
    try {
        ThrowConvertError("Cannot open file \"x.log\"");
    } catch (...) {
        error = std::current_exception();
    }
    FakeMessageBox box;
    int terminated = 0;
    AppException(error, box, [&] { ++terminated; });

    EXPECT_EQ(terminated, 1);
    const QList<QByteArray> records = Records();
    ASSERT_EQ(records.size(), 2);  // the raise with its stack, then the unhandled record
    EXPECT_TRUE(records[0].contains("\r\nException: EConvertError\r\n"));
    const QRegularExpression unhandled(
        R"(^\r\n[^\r\n]+\r\nUnhandledException: EConvertError\r\nMessage: Cannot open file "x\.log"\r\n$)");
    EXPECT_TRUE(unhandled.match(QString::fromLatin1(records[1])).hasMatch()) << records[1].toStdString();

    ASSERT_EQ(box.ShownCount(), 1);
    const TShownMessage shown = box.Shown()[0];
    EXPECT_EQ(shown.Caption, "Clearstep - Unhandled exception");
    EXPECT_EQ(shown.Text, "Support file " + LogPath() + " with unhandled exception\nCannot open file \"x.log\"");
    EXPECT_EQ(shown.Buttons, TMsgButtons::Ok);
    EXPECT_EQ(shown.Icon, TMsgIcon::None);
}

TEST_F(CrashLogTest, TheBoxNamesTheFileActuallyWritten)
{
    const QString fallback = Dir.filePath("fallback.log");
    SetCrashLogFiles({Dir.filePath("missing-parent-is-a-file/x/Vestrel.log"), fallback});
    QFile blocker(Dir.filePath("missing-parent-is-a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakeMessageBox box;
    AppException(std::make_exception_ptr(42), box, [] {});
    ASSERT_EQ(box.ShownCount(), 1);
    EXPECT_EQ(box.Shown()[0].Text, "Support file " + fallback + " with unhandled exception\n");

    // Nothing writable: the box still names where the log belongs.
    SetCrashLogFiles({Dir.filePath("missing-parent-is-a-file/x/Vestrel.log")});
    AppException(std::make_exception_ptr(std::runtime_error("m")), box, [] {});
    EXPECT_EQ(box.Shown()[1].Text,
              "Support file " + Dir.filePath("missing-parent-is-a-file/x/Vestrel.log") + " with unhandled exception\nm");
}

// A box that meets a second unhandled exception while it is shown, as events go on
// behind a modal box.
class NestingBox : public IMessageBox {
public:
    TMsgResult Show(const QString&, const QString&, TMsgButtons, TMsgIcon) override
    {
        if (++Shown == 1)
            AppException(std::make_exception_ptr(std::runtime_error("second")), *this, [this] { ++Terminated; });
        return TMsgResult::Ok;
    }
    int Shown = 0;
    int Terminated = 0;
};

TEST_F(CrashLogTest, ASecondUnhandledExceptionBehindTheBoxIsLoggedWithoutAnotherBox)
{
    NestingBox box;
    AppException(std::make_exception_ptr(std::runtime_error("first")), box, [&] { ++box.Terminated; });
    EXPECT_EQ(box.Shown, 1);
    EXPECT_EQ(box.Terminated, 2);
    EXPECT_TRUE(Log().contains("UnhandledException: std::runtime_error\r\nMessage: first\r\n"));
    EXPECT_TRUE(Log().contains("UnhandledException: std::runtime_error\r\nMessage: second\r\n"));

    // The next one has its box again.
    FakeMessageBox later;
    AppException(std::make_exception_ptr(std::runtime_error("third")), later, [] {});
    EXPECT_EQ(later.ShownCount(), 1);
}

TEST_F(CrashLogTest, DescribesAnythingThrown)
{
    EXPECT_EQ(DescribeException(std::make_exception_ptr(EStreamError("short read"))).ClassName, "EStreamError");
    EXPECT_EQ(DescribeException(std::make_exception_ptr(EStreamError("short read"))).Message, "short read");
    EXPECT_EQ(DescribeException(std::make_exception_ptr(3.5)).ClassName, "double");
    EXPECT_EQ(DescribeException(std::exception_ptr()).ClassName, "");
}

TEST(TerminateApplicationTest, EndsTheLoopRunningOrToCome)
{
    // Before any loop runs, as when start-up fails before the main window exists.
    TerminateApplication();
    EXPECT_EQ(QCoreApplication::exec(), 1);

    QTimer::singleShot(0, [] { TerminateApplication(); });
    EXPECT_EQ(QCoreApplication::exec(), 1);
}

}  // namespace
