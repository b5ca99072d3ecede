// Settings files as users and other builds leave them, through a real start of the built
// program and its SIGTERM exit, the file and the copies beside it read back: numbered
// conditions with gaps or given twice, a condition that cannot be read under a filter that
// was on, values of the wrong type or with a name that has a typo, lines that cannot be
// read, a byte lost from a UTF-16 or Windows-1251 file, files that are no settings file or
// no regular file, a link to itself, a file whose read never returns. No value of the user's may go without a report or be lost, and
// the stored filter switch changes only when the user changes it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/CodePages.h"
#include "support/BuiltProgram.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmallTmpfs.h"
#include "support/StalledFileMount.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string_view>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const QByteArray kRoot = "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel";
const QByteArray kReport = "Settings value not read, default used:";

class ProgramSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
        ASSERT_TRUE(Home.isValid());
        QDir().mkpath(Home.filePath("config/Holmbridge"));
    }

    QString SettingsPath() const { return Home.filePath("config/Holmbridge/Vestrel.reg"); }
    void Store(const QByteArray& text)
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray Stored() const
    {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // One start and SIGTERM exit (also while the start-up box waits); what the program said
    // on its error output. Unless SavedWell is false, the exit must also tell a good save.
    QByteArray Run(bool savedWell = true)
    {
        QProcess program;
        TStopOnExit stop(program);
        QProcessEnvironment env =
            ProgramEnvironment(QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"), QDir(Home.path()));
        program.setProcessEnvironment(env);
        program.start(ProgramPath(), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        EXPECT_TRUE(StartedUp(program)) << program.readAllStandardError().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(15000));
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        if (savedWell) {
            EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        }
        return errors;
    }

    // The copies kept beside the settings file, by name.
    QStringList Kept() const
    {
        return QDir(Home.filePath("config/Holmbridge")).entryList({"Vestrel.reg.*"}, QDir::AllEntries | QDir::System, QDir::Name);
    }
    QByteArray KeptText(const QString& name) const
    {
        QFile file(Home.filePath("config/Holmbridge/" + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir Home;
};

// The line that reports unreadable values, or empty.
QByteArray ReportLine(const QByteArray& errors)
{
    const qsizetype at = errors.indexOf(kReport);
    return at < 0 ? QByteArray() : errors.mid(at, errors.indexOf('\n', at) - at);
}

TEST_F(ProgramSettingsTest, NumberedConditionsWithAGapAreAllReadAndKept)
{
    Store(kHeader + kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n"
          + kRoot + "\\FilterSettings\\Constraints]\r\n\"IP1\"=\"S;10.0.0.1\"\r\n\"IP3\"=\"D;10.0.0.3\"\r\n"
          "\"Resource2\"=\"0;*.doc\"\r\n");
    const QByteArray errors = Run();
    EXPECT_TRUE(ReportLine(errors).isEmpty()) << errors.toStdString();
    const QByteArray saved = Stored();
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP0\"=\"S;10.0.0.1\"\r\n\"IP1\"=\"D;10.0.0.3\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"Resource0\"=\"0;*.doc\"")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("\"IP3\"")) << saved.toStdString();
}

TEST_F(ProgramSettingsTest, AnUnreadableConditionKeepsTheStoredSwitchUntilTheFileIsMended)
{
    const QByteArray group = kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n" + kRoot
        + "\\FilterSettings\\Constraints]\r\n\"IP0\"=\"S;10.0.0.500\"\r\n\"IP1\"=\"D;10.0.0.3\"\r\n";
    Store(kHeader + group);
    const QByteArray report = ReportLine(Run());
    EXPECT_TRUE(report.contains("FilterSettings\\Constraints\\IP0")) << report.toStdString();
    QByteArray saved = Stored();
    // The filter stayed off, but neither its switch nor its conditions were rewritten.
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP0\"=\"S;10.0.0.500\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP1\"=\"D;10.0.0.3\"")) << saved.toStdString();
    EXPECT_TRUE(Kept().isEmpty()) << "nothing of it was lost: " << Kept().join(", ").toStdString();

    // Mended: the filter is on again, which its exit writes back.
    saved.replace("10.0.0.500", "10.0.0.5");
    Store(saved);
    const QByteArray errors = Run();
    EXPECT_TRUE(ReportLine(errors).isEmpty()) << errors.toStdString();
    saved = Stored();
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP0\"=\"S;10.0.0.5\"\r\n\"IP1\"=\"D;10.0.0.3\"")) << saved.toStdString();
}

TEST_F(ProgramSettingsTest, ValuesOfTheWrongTypeAreReportedKeepTheirDefaultsAndAreReplaced)
{
    Store(kHeader + kRoot + "\\Options]\r\n\"Monitor\"=\"1\"\r\n\"SystemTray\"=hex:01\r\n\r\n"
          + kRoot + "\\Monitoring]\r\n\"WidthComputers\"=\"abc\"\r\n\"Columns\"=dword:000000ff\r\n"
          "\"OrderColumn\"=dword:00000003\r\n\r\n"
          + kRoot + "\\FilterSettings]\r\n\"FilterFile\"=dword:00000001\r\n");
    const QByteArray report = ReportLine(Run());
    ASSERT_FALSE(report.isEmpty());
    for (const char* name : {"Options\\Monitor", "Options\\SystemTray", "Monitoring\\WidthComputers",
             "Monitoring\\Columns", "FilterSettings\\FilterFile"})
        EXPECT_TRUE(report.contains(QByteArray("Software\\Holmbridge\\Vestrel\\") + name)) << name << "\n" << report.toStdString();
    EXPECT_EQ(report.count("Software\\Holmbridge\\Vestrel\\"), 5) << report.toStdString();

    const QByteArray saved = Stored();
    for (const char* written : {"\"Monitor\"=dword:00000000", "\"SystemTray\"=dword:00000000",
             "\"WidthComputers\"=dword:000000aa", "\"Columns\"=hex:d7", "\"OrderColumn\"=dword:00000003",
             "\"FilterFile\"=\""})
        EXPECT_TRUE(saved.contains(written)) << written << "\n" << saved.toStdString();
    EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"}) << "the values replaced are kept as they were";
    const QByteArray errors = Run();
    EXPECT_TRUE(ReportLine(errors).isEmpty()) << "replaced at exit: " << errors.toStdString();
    EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"});
}

// The start-up report of one skipped line.
QByteArray Skipped(const QByteArray& where)
{
    return "Settings file line skipped: " + where;
}

TEST_F(ProgramSettingsTest, LinesThatCannotBeReadAreReportedSkippedAndKeptEverythingElseTakesEffect)
{
    // Good values of every group, each away from its default, with lines that cannot be read
    // between them; each bad line with what its report says.
    const QByteArray log = Home.filePath("data/mine.log").toUtf8();
    struct TLine {
        QByteArray Text;
        QByteArray Report;  // empty for a good line
    };
    const TLine lines[] = {
        {kRoot + "\\Options]", ""},
        {"\"Computers\"=dword:zz", "\"Computers\": invalid dword"},
        {"\"MonitorFile\"=\"" + log + "\"", ""},
        {"\"NethoodStartup\"=dword:", "\"NethoodStartup\": invalid dword"},
        {"\"ComputersFile\"=\"C:\\new\\computers.log\"", "\"ComputersFile\": invalid escape"},
        {"\"SystemTray\"=-", "\"SystemTray\": value deletion"},
        {"Shopping list: bread, eggs and the rest", ": neither a key nor a value"},
        {kRoot + "\\Options\\Adapters]", ""},
        {"\"lo\"=\"Network Interface\"", ""},
        {"\"eth\xC3\x28\"=\"Network Interface\"", "\"eth\xEF\xBF\xBD(\": not valid UTF-8 text"},
        {"[-HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Session]", ": key deletion"},
        {kRoot + "\\Monitoring]", ""},
        {"\"WindowClient\"=hex:fg,1", "\"WindowClient\": invalid hex byte"},
        {"\"WidthComputers\"=dword:000000bb", ""},
        {"\"Columns\"=hex:d7,\\", "\"Columns\": hex data continues past its end"},
        {kRoot + "\\Filtering]", ""},
        {"\"Caption\"=\"unterminated", "\"Caption\": unterminated text"},
        {"\"OrderColumn\"=dword:00000002", ""},
        {"\"WidthName\"=hex(4):01,\\", "\"WidthName\": invalid hex byte"},
        {"  02,003,04", ""},
        {"[HKEY_CURRENT_USER\\Software\\Holmbridge\\Vestrel\\Find]", ": key outside HKEY_LOCAL_MACHINE"},
        {"\"BkColor\"=dword:00000001", ""},
        {kRoot + "\\FilterSettings]", ""},
        {"\"Active\"=dword:00000001", ""},
        {kRoot + "\\FilterSettings\\Constraints]", ""},
        {"\"IP0\"=\"S;10.0.0.1\"", ""},
        {kRoot + "\\Find]", ""},
        {"\"BkColor\"=dword:00123456", ""},
    };
    QByteArray file = kHeader;
    QList<QByteArray> reports;
    const QByteArray where = SettingsPath().toUtf8() + ": ";
    int number = 3;
    for (const TLine& line : lines) {
        file += line.Text + "\r\n";
        if (line.Report.startsWith(':'))
            reports << where + "line " + QByteArray::number(number) + line.Report;
        else if (!line.Report.isEmpty())
            reports << where + "line " + QByteArray::number(number) + ", " + line.Report;
        ++number;
    }
    // Multi-line spans: the hex list with its continuation, the key lines with their values.
    reports.replace(10, where + "lines 21-22, \"WidthName\": invalid hex byte");
    reports.replace(11, where + "lines 23-24: key outside HKEY_LOCAL_MACHINE");
    Store(file);

    const QByteArray errors = Run();
    for (const QByteArray& report : reports)
        EXPECT_TRUE(errors.contains(Skipped(report) + "\n")) << report.toStdString() << "\n" << errors.toStdString();
    EXPECT_EQ(errors.count("Settings file line skipped:"), reports.size()) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Settings file not read")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Settings file as it was kept as " + SettingsPath().toUtf8() + ".damaged\n"))
        << errors.toStdString();

    const QByteArray saved = Stored();
    for (const QByteArray& taken : {"\"MonitorFile\"=\"" + log + "\"", QByteArray("\"lo\"=\"Network Interface\""),
             QByteArray("\"WidthComputers\"=dword:000000bb"), QByteArray("\"OrderColumn\"=dword:00000002"),
             QByteArray("\"Active\"=dword:00000001"), QByteArray("\"IP0\"=\"S;10.0.0.1\""),
             QByteArray("\"BkColor\"=dword:00123456")})
        EXPECT_TRUE(saved.contains(taken)) << taken.toStdString() << "\n" << saved.toStdString();
    EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"});
    EXPECT_EQ(KeptText("Vestrel.reg.damaged"), file) << "the file as the user left it";

    // Saved whole: read whole the next time, and nothing more kept.
    const QByteArray again = Run();
    EXPECT_FALSE(again.contains("Settings file")) << again.toStdString();
    EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"});
}

// A file as the registry editor writes it (UTF-16) and as a Windows-1251 editor leaves it,
// each with a byte lost inside one line: that line is reported, every other value is taken
// and saved, Cyrillic texts among them.
TEST_F(ProgramSettingsTest, AByteLostInsideALineCostsOnlyThatLineInUtf16AndWindows1251)
{
    const QString log = Home.filePath("data/Журнал захвата.log");
    const QString before = QString::fromUtf8(kHeader + kRoot + "\\Options]\r\n\"MonitorFile\"=\"")
        + log + QStringLiteral("\"\r\n");
    const QString damaged = QStringLiteral("\"ComputersFile\"=\"C:\\\\Журналы\\\\компьютеры.log\"");
    const QString after = QString::fromUtf8(kRoot + "\\Options\\Adapters]\r\n\"lo\"=\"Network Interface\"\r\n\r\n" + kRoot
                                            + "\\Monitoring]\r\n\"WidthComputers\"=dword:000000bb\r\n\r\n" + kRoot
                                            + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n" + kRoot
                                            + "\\FilterSettings\\Constraints]\r\n\"IP0\"=\"S;10.0.0.1\"\r\n\r\n" + kRoot
                                            + "\\Find]\r\n\"BkColor\"=dword:00123456\r\n\r\n" + kRoot
                                            + "\\Find\\Constraints]\r\n")
        + QStringLiteral("\"Resource0\"=\"0;*Отчёт*.doc\"\r\n");
    struct TEncoding {
        const char* Name;
        std::function<QByteArray(const QString&)> Encode;
    };
    const TEncoding encodings[] = {
        {"UTF-16LE",
            RegistryEditorFile},
        {"Windows-1251", [](const QString& text) { return UnicodeToAnsi(text); }},
    };
    for (const TEncoding& encoding : encodings) {
        SCOPED_TRACE(encoding.Name);
        QByteArray file = encoding.Encode(before + damaged + "\r\n" + after);
        // The byte lost: in UTF-16 one in the middle of the line, in Windows-1251 its closing
        // quote (any other lost letter leaves a line that is read).
        const qsizetype start = encoding.Encode(before).size();
        const qsizetype lost = std::string_view(encoding.Name) == "UTF-16LE" ? start + 21
                                                                             : start + encoding.Encode(damaged).size() - 1;
        file.remove(lost, 1);
        Store(file);
        const QByteArray errors = Run();
        EXPECT_EQ(errors.count("Settings file line skipped: " + SettingsPath().toUtf8() + ": line 5"), 1) << errors.toStdString();
        EXPECT_EQ(errors.count("Settings file line skipped:"), 1) << errors.toStdString();
        EXPECT_TRUE(ReportLine(errors).isEmpty()) << errors.toStdString();

        const QByteArray saved = Stored();
        for (const QByteArray& taken : {"\"MonitorFile\"=\"" + log.toUtf8() + "\"", QByteArray("\"lo\"=\"Network Interface\""),
                 QByteArray("\"WidthComputers\"=dword:000000bb"), QByteArray("\"Active\"=dword:00000001"),
                 QByteArray("\"IP0\"=\"S;10.0.0.1\""), QByteArray("\"BkColor\"=dword:00123456"),
                 QStringLiteral("\"Resource0\"=\"0;*Отчёт*.doc\"").toUtf8()})
            EXPECT_TRUE(saved.contains(taken)) << taken.toStdString() << "\n" << saved.toStdString();
        EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"});
        EXPECT_EQ(KeptText("Vestrel.reg.damaged"), file) << "the file as the user left it";
        QFile::remove(Home.filePath("config/Holmbridge/Vestrel.reg.damaged"));
    }
}

// A condition whose name has a typo is reported, and the file that holds it is kept beside
// the new one before the save at exit drops it.
TEST_F(ProgramSettingsTest, AConditionWithATypoInItsNameIsKeptBesideBeforeTheSaveDropsIt)
{
    const QByteArray file = kHeader + kRoot + "\\Find\\Constraints]\r\n\"Resource0\"=\"0;*.doc\"\r\n"
                                              "\"Resourse1\"=\"0;*.xls\"\r\n";
    Store(file);
    const QByteArray report = ReportLine(Run());
    EXPECT_TRUE(report.contains("Find\\Constraints\\Resourse1")) << report.toStdString();
    EXPECT_TRUE(Stored().contains("\"Resource0\"=\"0;*.doc\"")) << Stored().toStdString();
    EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"});
    EXPECT_EQ(KeptText("Vestrel.reg.damaged"), file);
    // Nothing more to keep at the next exit.
    const QByteArray again = Run();
    EXPECT_TRUE(ReportLine(again).isEmpty()) << again.toStdString();
    EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"});
}

// A settings file whose read never returns (a link to a file like /proc/kmsg, here one of a
// FUSE file system that holds every read) costs a bounded wait at start-up and a report;
// SIGTERM then ends the program, and the link is neither kept aside nor replaced.
TEST_F(ProgramSettingsTest, ASettingsFileWhoseReadNeverReturnsCostsABoundedWait)
{
    const QString folder = Home.filePath("stalled");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto mount = std::make_unique<TStalledFileMount>();
    std::string why;
    if (!mount->Mount(folder.toStdString(), why))
        GTEST_SKIP() << why;
    const QString target = folder + "/" + TStalledFileMount::kFileName;
    ASSERT_TRUE(QFile::link(target, SettingsPath()));

    QProcess program;
    TStopOnExit stop(program);
    QProcessEnvironment env =
        ProgramEnvironment(QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"), QDir(Home.path()));
    program.setProcessEnvironment(env);
    QElapsedTimer started;
    started.start();
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray errors;
    const auto said = [&](const QByteArray& text, int waitMs) {
        QElapsedTimer waited;
        waited.start();
        while (!errors.contains(text) && waited.elapsed() < waitMs) {
            program.waitForReadyRead(200);
            errors += program.readAllStandardError();
        }
        return errors.contains(text);
    };
    const QByteArray report = "Settings file not read, defaults used: " + SettingsPath().toUtf8()
        + ": its read does not end (a file of the kernel or of a share that does not answer); it is left as it is and "
          "the settings are not saved over it\n";
    ASSERT_TRUE(said(report, 30000)) << errors.toStdString();
    EXPECT_LT(started.elapsed(), 15000) << "the wait for the file is bounded by a few seconds";
    EXPECT_GT(mount->Reads(), 0) << "the file was not read at all";

    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(said("Settings not saved: The settings are not saved: " + SettingsPath().toUtf8() + ": its read does not end",
        15000))
        << errors.toStdString();
    // The read still held ends with the mount: then the process can go.
    mount.reset();
    ASSERT_TRUE(program.waitForFinished(15000));
    errors += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2) << errors.toStdString();
    EXPECT_EQ(QFileInfo(SettingsPath()).symLinkTarget(), target) << "neither replaced nor moved";
    EXPECT_TRUE(Kept().isEmpty()) << Kept().join(", ").toStdString();
}

TEST_F(ProgramSettingsTest, EveryDamagedFileIsKeptBesideUnderANameOfItsOwn)
{
    const QByteArray files[] = {
        kHeader + kRoot + "\\Find]\r\n\"BkColor\"=dword:zz\r\n",
        "not a settings file at all\r\n",
        kHeader + kRoot + "\\Find]\r\n\"BkColor\"=dword:0012",  // cut short
    };
    const QString kept[] = {"Vestrel.reg.damaged", "Vestrel.reg.damaged.1", "Vestrel.reg.damaged.2"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Store(files[i]);
        const QByteArray errors = Run();
        EXPECT_TRUE(errors.contains("Settings file as it was kept as " + SettingsPath().toUtf8() + kept[i].mid(11).toUtf8() + "\n"))
            << errors.toStdString();
        EXPECT_EQ(Kept(), QStringList(kept, kept + i + 1));
        for (int j = 0; j <= i; ++j)
            EXPECT_EQ(KeptText(kept[j]), files[j]) << j;
    }
}

// A damaged file that no save can replace (here the disk is too full for the new file) is
// kept once, however many starts find it.
TEST_F(ProgramSettingsTest, ADamagedFileThatCannotBeReplacedIsKeptOnceOverManyStarts)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString folder = Home.filePath("config/Holmbridge");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(disk.Path(), folder));
    const QByteArray file = kHeader + kRoot + "\\Find]\r\n\"BkColor\"=dword:zz\r\n";
    Store(file);
    QFile filler(disk.FilePath("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
    }
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        const QByteArray errors = Run(false);
        EXPECT_TRUE(errors.contains("Settings not saved:")) << errors.toStdString();
        EXPECT_EQ(Kept(), QStringList {"Vestrel.reg.damaged"}) << Kept().join(", ").toStdString();
    }
    EXPECT_EQ(KeptText("Vestrel.reg.damaged"), file);
    EXPECT_EQ(Stored(), file);
}

TEST_F(ProgramSettingsTest, ConditionNumbersGivenTwiceAreReportedAndHoldTheFilterBack)
{
    const QByteArray file = kHeader + kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n" + kRoot
        + "\\FilterSettings\\Constraints]\r\n\"ip1\"=\"S;10.0.0.1\"\r\n\"IP1\"=\"D;10.0.0.2\"\r\n"
          "\"Resource0\"=\"0;*.doc\"\r\n\"Resource0\"=\"0;*.xls\"\r\n\r\n"
        + kRoot + "\\Find]\r\n\"BkColor\"=dword:00000001\r\n\"BkColor\"=dword:00123456\r\n";
    Store(file);
    const QByteArray errors = Run();
    const QByteArray where = SettingsPath().toUtf8() + ": ";
    for (const QByteArray& report : {where + "line 7, \"ip1\": given again on line 8, which is taken",
             where + "line 9, \"Resource0\": given again on line 10, which is taken",
             where + "line 13, \"BkColor\": given again on line 14, which is taken"})
        EXPECT_TRUE(errors.contains(Skipped(report) + "\n")) << report.toStdString() << "\n" << errors.toStdString();
    const QByteArray saved = Stored();
    // Held back: the switch and the stored conditions stay as they were taken, not renumbered.
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"ip1\"=\"D;10.0.0.2\"\r\n\"Resource0\"=\"0;*.xls\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"BkColor\"=dword:00123456")) << saved.toStdString();
    EXPECT_EQ(KeptText("Vestrel.reg.damaged"), file);
}

TEST_F(ProgramSettingsTest, ASettingsPathThatIsNoRegularFileOrALoopNeitherBlocksNorIsReplaced)
{
    struct TCase {
        const char* Name;
        std::function<bool(const QString&)> Make;
        std::function<bool(const QString&)> Still;
        QByteArray Why;
    };
    const QByteArray kNotRegular = "not a regular file (a named pipe, device, socket or folder)";
    const TCase cases[] = {
        {"named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
            [](const QString& path) {
                struct stat info {};
                return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
            },
            kNotRegular},
        {"folder", [](const QString& path) { return QDir().mkdir(path) && QDir().mkdir(path + "/inside"); },
            [](const QString& path) { return QFileInfo(path + "/inside").isDir(); }, kNotRegular},
        {"link to itself", [](const QString& path) { return QFile::link(path, path); },
            [](const QString& path) { return QFileInfo(path).symLinkTarget() == path; }, std::strerror(ELOOP)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(c.Make(SettingsPath()));
        // Not saved over: the exit tells the failed save its own way.
        const QByteArray errors = Run(false);
        EXPECT_TRUE(errors.contains("Settings file not read, defaults used: " + SettingsPath().toUtf8() + ": " + c.Why
                        + "; it is left as it is and the settings are not saved over it\n"))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains("Settings not saved: The settings are not saved: " + SettingsPath().toUtf8() + ": " + c.Why))
            << errors.toStdString();
        EXPECT_TRUE(c.Still(SettingsPath())) << "neither replaced nor moved";
        EXPECT_TRUE(Kept().isEmpty()) << Kept().join(", ").toStdString();
        QDir(SettingsPath()).removeRecursively();
        QFile::remove(SettingsPath());
    }
}

} // namespace
