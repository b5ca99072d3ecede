// The settings file: what is written is read back exactly, hand-written registry export
// files are understood, damaged ones are reported and read as empty, saves are atomic.
#include "platform/SettingsFile.h"
#include "platform/linux_SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path() const { return Dir.filePath("Holmbridge/Vestrel.reg"); }
};

// Every type and every kind of awkward name and text.
void FillAwkward(ISettingsStore& store)
{
    const QString key = QStringLiteral("Software\\Holmbridge\\Vestrel");
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\Options\\Adapters")));
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\Empty key")));
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\ spaced ]\\Сеть / \"LAN\" [1]")));
    const QString adapters = key + QStringLiteral("\\Options\\Adapters");
    store.WriteValue(adapters, QStringLiteral("Intel(R) PRO/1000 \"MT\" \\ сетевой адаптер"),
                     TRegValue::String(QStringLiteral("Network Interface")));
    store.WriteValue(key, QString(), TRegValue::String(QStringLiteral("default")));
    store.WriteValue(key, QStringLiteral("@"), TRegValue::String(QStringLiteral("not the default")));
    store.WriteValue(key, QStringLiteral("CaptureFile"), TRegValue::String(QStringLiteral("C:\\capture.log")));
    store.WriteValue(key, QStringLiteral("Quotes"), TRegValue::String(QStringLiteral("say \"hi\"\\\ttab")));
    store.WriteValue(key, QStringLiteral("Lines"), TRegValue::String(QStringLiteral("one\r\ntwo\nthree")));
    store.WriteValue(key, QStringLiteral("Nul"), TRegValue::String(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")));
    store.WriteValue(key, QStringLiteral("Empty"), TRegValue::String(QString()));
    store.WriteValue(key, QStringLiteral("Expand"), TRegValue::ExpandString(QStringLiteral("%HOME%\\журнал.log")));
    store.WriteValue(key, QStringLiteral("Zero"), TRegValue::Dword(0));
    store.WriteValue(key, QStringLiteral("Max"), TRegValue::Dword(0xFFFFFFFFu));
    store.WriteValue(key, QStringLiteral("Columns"), TRegValue::Binary(QByteArray(1, '\xD7')));
    store.WriteValue(key, QStringLiteral("NoBytes"), TRegValue::Binary(QByteArray()));
    QByteArray big;
    for (int i = 0; i < 300; ++i)
        big.append(static_cast<char>(i));
    store.WriteValue(key, QStringLiteral("WindowClient"), TRegValue::Binary(big));
    store.WriteValue(key, QStringLiteral("Multi"), TRegValue::Raw(7, QByteArray("a\0\0\0\0\0", 6)));
}

TEST_F(SettingsFileTest, EverythingWrittenIsReadBack)
{
    {
        LinuxSettingsStore store(Path());
        EXPECT_TRUE(store.LoadError().isEmpty());
        FillAwkward(store);
        store.Flush();
        EXPECT_FALSE(store.Modified());

        LinuxSettingsStore again(Path());
        EXPECT_TRUE(again.LoadError().isEmpty()) << again.LoadError().toStdString();
        EXPECT_TRUE(again.Root().SameAs(store.Root()));
        EXPECT_EQ(again.ReadValue("Software\\Holmbridge\\Vestrel", "Lines")->Text, "one\r\ntwo\nthree");
        EXPECT_TRUE(again.KeyExists(QStringLiteral("Software\\Holmbridge\\Vestrel\\ spaced ]\\Сеть / \"LAN\" [1]")));
    }
    // Only the file itself is left: the temporary of the atomic save is gone.
    EXPECT_EQ(QDir(Dir.filePath("Holmbridge")).entryList(QDir::Files), QStringList {"Vestrel.reg"});
}

TEST_F(SettingsFileTest, WritesTheRegistryExportFormat)
{
    TSettingsKey root;
    TSettingsKey& key = root.AddSubKey("Software").AddSubKey("Holmbridge").AddSubKey("Vestrel");
    key.SetValue("WindowMaximized", TRegValue::Dword(10));
    key.SetValue("Path \"x\"", TRegValue::String("C:\\a"));
    key.SetValue("Bin", TRegValue::Binary(QByteArray("\x01\x02", 2)));
    key.SetValue("Exp", TRegValue::ExpandString("A"));
    key.AddSubKey("Options");
    const QByteArray expected =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge]\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel]\r\n"
        "\"WindowMaximized\"=dword:0000000a\r\n"
        "\"Path \\\"x\\\"\"=\"C:\\\\a\"\r\n"
        "\"Bin\"=hex:01,02\r\n"
        "\"Exp\"=hex(2):41,00,00,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
        "\r\n";
    EXPECT_EQ(FormatSettingsFile(root), expected);
}

TEST_F(SettingsFileTest, ReadsHandWrittenExports)
{
    const QByteArray text =
        "Windows Registry Editor Version 5.00\n"
        "; written by hand\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel]\n"
        "\"WindowClient\"=hex:0a,00,00,00,14,00,00,00,\\\n"
        "  1e,00,00,00,28,00,00,00\n"
        "\"Flag\" = DWORD:1\n"
        "@=\"def\"\n"
        "\"Sz\"=hex(1):41,00,42,00,00,00\n"
        "\"D\"=hex(4):02,01,00,00\n"
        "\n"
        "[hkey_local_machine\\SOFTWARE\\holmbridge\\vestrel\\Options]\n"
        "\"Log\"=dword:00000000\n";
    const TSettingsFileResult result = ParseSettingsFile(text);
    ASSERT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    const TSettingsKey* key = result.Root->SubKey("software")->SubKey("Holmbridge")->SubKey("Vestrel");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Value("WindowClient")->Bytes.size(), 16);
    EXPECT_EQ(key->Value("WindowClient")->Bytes[4], 0x14);
    EXPECT_EQ(*key->Value("Flag"), TRegValue::Dword(1));
    EXPECT_EQ(*key->Value(""), TRegValue::String("def"));
    EXPECT_EQ(*key->Value("Sz"), TRegValue::String("AB"));
    EXPECT_EQ(*key->Value("D"), TRegValue::Dword(0x102));
    ASSERT_NE(key->SubKey("Options"), nullptr);
    EXPECT_EQ(key->SubKeys().size(), 1u);

    // The registry editor's own UTF-16 files too.
    const QString utf16Text = QString::fromUtf8(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"Имя\"=\"значение\"\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    const TSettingsFileResult wide = ParseSettingsFile(utf16);
    ASSERT_TRUE(wide.Error.isEmpty()) << wide.Error.toStdString();
    EXPECT_EQ(wide.Root->SubKey("Software")->Value(QStringLiteral("Имя"))->Text, QStringLiteral("значение"));
}

TEST_F(SettingsFileTest, DamagedFilesAreReportedAndReadAsEmpty)
{
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n";
    // Lines that spoil a file that is otherwise whole.
    const QByteArray badLines[] = {
        "\"a\"=\"unterminated",
        "\"a\"=\"bad \\n escape\"",
        "\"a\"=dword:123456789",
        "\"a\"=dword:",
        "\"a\"=hex:1g",
        "\"a\"=hex:,",
        "\"a\"=hex(2):41",  // odd text length
        "\"a\"=hex(4):01,02",
        "\"a\"=hex(zz):00",
        "\"a\"=\"x\" trailing",
        "\"a\"=-",
        "a=\"x\"",
        "\"tab\tname\"=\"x\"",
        "[HKEY_CURRENT_USER\\Software]",
        "[-HKEY_LOCAL_MACHINE\\Software]",
        "[HKEY_LOCAL_MACHINE\\a\\\\b]",
        "[HKEY_LOCAL_MACHINE\\Software",
        "[HKEY_LOCAL_MACHINEX]",
        "\"a\"=\"\xC3\x28\"",  // invalid UTF-8
    };
    // Whole files that are not settings files, or were cut short.
    const QByteArray badFiles[] = {
        "",
        "REGEDIT4\r\n",
        "Windows Registry Editor Version 5.00\r\n\"a\"=\"outside a key\"\r\n",
        head + "\"a\"=hex:01,02,\\\r\n",  // continued past the end
        head + "\"a\"=hex:01,0",           // cut inside a line: looks like a shorter value
        head + "\"a\"=dword:0000",
        QByteArray("\xFF\xFE\x41", 3),     // odd UTF-16
    };
    auto expectDamaged = [](const QByteArray& data) {
        const TSettingsFileResult result = ParseSettingsFile(data);
        EXPECT_FALSE(result.Error.isEmpty()) << data.toStdString();
        EXPECT_TRUE(result.Root->SubKeys().empty() && result.Root->Values().empty()) << data.toStdString();
    };
    for (const QByteArray& line : badLines)
        expectDamaged(head + line + "\r\n");
    for (const QByteArray& file : badFiles)
        expectDamaged(file);

    // The same file whole is fine: "0" is a byte.
    EXPECT_TRUE(ParseSettingsFile(head + "\"a\"=hex:01,0\r\n").Error.isEmpty());
}

TEST_F(SettingsFileTest, ADamagedFileIsKeptAsideBeforeTheFirstSave)
{
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    const QByteArray damaged = "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=hex:01,";
    WriteAll(Path(), damaged);

    LinuxSettingsStore store(Path());
    EXPECT_TRUE(store.LoadError().contains("line 3")) << store.LoadError().toStdString();
    EXPECT_FALSE(store.KeyExists("Software"));

    store.CreateKey("Software\\Holmbridge\\Vestrel");
    store.WriteValue("Software\\Holmbridge\\Vestrel", "Log", TRegValue::Dword(1));
    store.Flush();
    EXPECT_EQ(ReadAll(Path() + ".damaged"), damaged);
    EXPECT_TRUE(LinuxSettingsStore(Path()).LoadError().isEmpty());

    // Later saves replace the file as usual and keep the first copy.
    store.WriteValue("Software\\Holmbridge\\Vestrel", "Log", TRegValue::Dword(0));
    store.Flush();
    EXPECT_EQ(ReadAll(Path() + ".damaged"), damaged);
}

TEST_F(SettingsFileTest, AFailedSaveIsReportedAndStaysPending)
{
    // A plain file where the folder should be: no user, root included, can save there.
    WriteAll(Dir.filePath("Holmbridge"), "in the way");
    LinuxSettingsStore store(Path());
    store.CreateKey("Software");
    EXPECT_THROW(store.Flush(), ERegistryException);
    EXPECT_TRUE(store.Modified());
    ASSERT_TRUE(QFile::remove(Dir.filePath("Holmbridge")));
    store.Flush();
    EXPECT_TRUE(LinuxSettingsStore(Path()).KeyExists("software"));
}

TEST_F(SettingsFileTest, DefaultPathFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(LinuxSettingsStore::DefaultPath(), "/tmp/cfg/Holmbridge/Vestrel.reg");
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(LinuxSettingsStore::DefaultPath(), QDir::homePath() + "/.config/Holmbridge/Vestrel.reg");
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
