// The settings file: what is written is read back exactly, hand-written registry export
// files are understood, damaged ones are reported and read as empty, saves are atomic.
#include "platform/CodePages.h"
#include "platform/SettingsFile.h"
#include "platform/linux_KeptCopy.h"
#include "platform/linux_SettingsStore.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing copy and an empty one
// compare the same.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERTs here end only this helper on failure, not the calling test.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Each test gets a fresh temporary folder, and Path() puts the settings file one folder below it.
// Tests that write the file themselves first create Holmbridge with mkpath, whereas a store's save
// creates the folder on its own.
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
    // Key names with a leading space, a bracket, quotes, slashes and Cyrillic text, which the
    // file's key lines must carry and give back unchanged.
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\ spaced ]\\Сеть / \"LAN\" [1]")));
    const QString adapters = key + QStringLiteral("\\Options\\Adapters");
    store.WriteValue(adapters, QStringLiteral("Intel(R) PRO/1000 \"MT\" \\ сетевой адаптер"),
                     TRegValue::String(QStringLiteral("Network Interface")));
    // An empty name sets the key's default value, which is distinct from a value literally named
    // "@"; both must survive the round trip.
    store.WriteValue(key, QString(), TRegValue::String(QStringLiteral("default")));
    store.WriteValue(key, QStringLiteral("@"), TRegValue::String(QStringLiteral("not the default")));
    store.WriteValue(key, QStringLiteral("CaptureFile"), TRegValue::String(QStringLiteral("C:\\capture.log")));
    store.WriteValue(key, QStringLiteral("Quotes"), TRegValue::String(QStringLiteral("say \"hi\"\\\ttab")));
    store.WriteValue(key, QStringLiteral("Lines"), TRegValue::String(QStringLiteral("one\r\ntwo\nthree")));
    // A NUL inside a string, so the text must not be taken as ending at the first zero.
    store.WriteValue(key, QStringLiteral("Nul"), TRegValue::String(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")));
    store.WriteValue(key, QStringLiteral("Empty"), TRegValue::String(QString()));
    store.WriteValue(key, QStringLiteral("Expand"), TRegValue::ExpandString(QStringLiteral("%HOME%\\журнал.log")));
    store.WriteValue(key, QStringLiteral("Zero"), TRegValue::Dword(0));
    store.WriteValue(key, QStringLiteral("Max"), TRegValue::Dword(0xFFFFFFFFu));
    store.WriteValue(key, QStringLiteral("Columns"), TRegValue::Binary(QByteArray(1, '\xD7')));
    store.WriteValue(key, QStringLiteral("NoBytes"), TRegValue::Binary(QByteArray()));
    // 300 bytes, with the cast wrapping i past 255, so every byte value from 0 to 255 appears at
    // least once.
    QByteArray big;
    for (int i = 0; i < 300; ++i)
        big.append(static_cast<char>(i));
    store.WriteValue(key, QStringLiteral("WindowClient"), TRegValue::Binary(big));
    // A value of type 7 given only as raw bytes through TRegValue::Raw rather than a typed
    // constructor.
    store.WriteValue(key, QStringLiteral("Multi"), TRegValue::Raw(7, QByteArray("a\0\0\0\0\0", 6)));
}

TEST_F(SettingsFileTest, EverythingWrittenIsReadBack)
{
    {
        // This store stays open while a second store reads the same path, so the check covers what
        // Flush wrote to the file and not what the first store holds in memory.
        LinuxSettingsStore store(Path());
        EXPECT_TRUE(store.LoadError().isEmpty());
        FillAwkward(store);
        store.Flush();
        // A successful Flush clears the modified flag; AFailedSaveIsReportedAndStaysPending shows
        // that the flag stays set when the save fails.
        EXPECT_FALSE(store.Modified());

        LinuxSettingsStore again(Path());
        EXPECT_TRUE(again.LoadError().isEmpty()) << again.LoadError().toStdString();
        // SameAs compares the whole trees, keys and values alike.
        EXPECT_TRUE(again.Root().SameAs(store.Root()));
        EXPECT_EQ(again.ReadValue("Software\\Holmbridge\\Vestrel", "Lines")->Text, "one\r\ntwo\nthree");
        EXPECT_TRUE(again.KeyExists(QStringLiteral("Software\\Holmbridge\\Vestrel\\ spaced ]\\Сеть / \"LAN\" [1]")));
    }
    // Only the file itself is left: the temporary of the atomic save is gone.
    EXPECT_EQ(QDir(Dir.filePath("Holmbridge")).entryList(QDir::Files), QStringList {"Vestrel.reg"});
}

TEST_F(SettingsFileTest, WritesTheRegistryExportFormat)
{
    // The tree is built directly, with no store, so that FormatSettingsFile's output can be
    // checked byte for byte.
    TSettingsKey root;
    TSettingsKey& key = root.AddSubKey("Software").AddSubKey("Holmbridge").AddSubKey("Vestrel");
    key.SetValue("WindowMaximized", TRegValue::Dword(10));
    key.SetValue("Path \"x\"", TRegValue::String("C:\\a"));
    key.SetValue("Bin", TRegValue::Binary(QByteArray("\x01\x02", 2)));
    key.SetValue("Exp", TRegValue::ExpandString("A"));
    key.AddSubKey("Options");
    // The expected text has CRLF line ends and one bracketed line for every key on the path, with
    // none for the root itself. Each key's block ends with a blank line, and a dword is written as
    // eight lower-case hex digits (10 gives 0000000a). Backslashes and quotes are escaped in names
    // and text. The expandable string is written as hex(2) UTF-16LE with its terminating zero, so
    // "A" gives 41,00,00,00.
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
    // The parser must accept these hand-written forms: LF line ends, ";" comments, a hex list
    // continued by a trailing backslash and an indented next line, spaces around "=", upper-case
    // DWORD, and "@" for the default value. It also reads hex(1) as text without its terminating
    // zero and hex(4) little-endian, so 02,01,00,00 gives 0x102.
    const TSettingsFileResult result = ParseSettingsFile(text);
    ASSERT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    // Key paths match regardless of case. Both key lines, though spelled differently, end in one
    // Vestrel key with the single subkey Options, and "software" finds "Software".
    const TSettingsKey* key = result.Root->SubKey("software")->SubKey("Holmbridge")->SubKey("Vestrel");
    ASSERT_NE(key, nullptr);
    // WindowClient, continued over two lines, holds 16 bytes, and the fifth of them is 0x14.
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
    // FF FE is the little-endian UTF-16 byte-order mark; the text's 16-bit units follow it as they
    // lie in memory.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    const TSettingsFileResult wide = ParseSettingsFile(utf16);
    ASSERT_TRUE(wide.Error.isEmpty()) << wide.Error.toStdString();
    EXPECT_EQ(wide.Root->SubKey("Software")->Value(QStringLiteral("Имя"))->Text, QStringLiteral("значение"));
}

const QByteArray kHead = "Windows Registry Editor Version 5.00\r\n";
// Key paths written as PartlyReadKeys holds them: without the HKEY_LOCAL_MACHINE root, and
// compared after case folding.
const QString kOptions = QStringLiteral("Software\\Holmbridge\\Vestrel\\Options");
const QString kFind = QStringLiteral("Software\\Holmbridge\\Vestrel\\Find");

// A file with Bad in line 4, between values that must still be read.
QByteArray AroundTheBadLines(const QByteArray& bad)
{
    return kHead
        + "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
          "\"Before\"=dword:00000001\r\n"
        + bad
        + "\r\n\"After\"=\"kept\"\r\n"
          "\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Find]\r\n"
          "\"Later\"=hex:01,02,\\\r\n"
          "  03\r\n";
}

// One damaged entry together with what ParseSettingsFile must report for it.
struct TBadLines {
    QByteArray Lines;
    int LastLine;                 // from line 4
    std::optional<QString> Name;  // as reported
    const char* What;
};

void ExpectOneProblem(const TSettingsFileResult& result, const TBadLines& c)
{
    ASSERT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    ASSERT_EQ(result.Problems.size(), 1u);
    const TSettingsFileProblem& problem = result.Problems[0];
    EXPECT_EQ(problem.Line, 4);
    EXPECT_EQ(problem.LastLine, c.LastLine);
    EXPECT_EQ(problem.Name, c.Name);
    EXPECT_EQ(problem.What.toStdString(), c.What);
    EXPECT_FALSE(result.ReadWhole());
}

TEST_F(SettingsFileTest, AValueThatCannotBeReadCostsOnlyItself)
{
    const std::optional<QString> none;
    // Name is std::nullopt when the value's own name cannot be read, and an empty QString for "@",
    // the default value. A name holding a bad UTF-8 byte is reported with U+FFFD in that byte's
    // place.
    const TBadLines cases[] = {
        {"\"Computers\"=dword:zz", 4, "Computers", "invalid dword"},
        {"\"Computers\"=dword:", 4, "Computers", "invalid dword"},
        {"\"a\"=dword:123456789", 4, "a", "invalid dword"},
        {"\"Bin\"=hex:fg,1", 4, "Bin", "invalid hex byte"},
        {"\"a\"=hex:,", 4, "a", "invalid hex byte"},
        {"\"a\"=hex(2):41", 4, "a", "text of odd length"},
        {"\"a\"=hex(4):01,02", 4, "a", "dword of other than 4 bytes"},
        {"\"a\"=hex(zz):00", 4, "a", "invalid hex type"},
        {"\"a\"=\"unterminated", 4, "a", "unterminated text"},
        {"\"a\"=\"bad \\n escape\"", 4, "a", "invalid escape"},
        {"\"a\"=\"x\" trailing", 4, "a", "unexpected text after the value"},
        {"\"Name\"=-", 4, "Name", "value deletion"},
        {"@=dword:zz", 4, QString(), "invalid dword"},
        {"\"unterminated=dword:1", 4, none, "unterminated text"},
        {"a=\"x\"", 4, none, "neither a key nor a value"},
        {"Shopping list, bread, eggs and the rest", 4, none, "neither a key nor a value"},
        {"\"tab\tname\"=\"x\"", 4, none, "invalid value name"},
        {"\"a\"=\"\xC3\x28\"", 4, "a", "not valid UTF-8 text"},
        {"\"\xC3\x28\"=\"x\"", 4, QString(QChar(0xFFFD)) + "(", "not valid UTF-8 text"},
        // Continued over several lines: all of them go with it, and no more.
        {"\"a\"=hex:01,\\\r\n  02,003,\\\r\n  04", 6, "a", "invalid hex byte"},
        {"\"a\"=hux:01,\\\r\n  02,03", 5, "a", "unknown value data"},
        {"\"a\"=hex:01,02,\\", 4, "a", "hex data continues past its end"},
    };
    for (const TBadLines& c : cases) {
        SCOPED_TRACE(c.Lines.toStdString());
        const TSettingsFileResult result = ParseSettingsFile(AroundTheBadLines(c.Lines));
        ASSERT_NO_FATAL_FAILURE(ExpectOneProblem(result, c));
        const TSettingsKey* options = result.Root->SubKey("Software")->SubKey("Holmbridge")->SubKey("Vestrel")->SubKey("Options");
        ASSERT_NE(options, nullptr);
        // Exactly Before and After remain; the bad entry adds nothing, not even under its name.
        EXPECT_EQ(options->Values().size(), 2u);
        EXPECT_EQ(*options->Value("Before"), TRegValue::Dword(1));
        EXPECT_EQ(*options->Value("After"), TRegValue::String("kept"));
        EXPECT_EQ(*result.Root->SubKey("Software")->SubKey("Holmbridge")->SubKey("Vestrel")->SubKey("Find")->Value("Later"),
            TRegValue::Binary(QByteArray("\x01\x02\x03", 3)));
        // Only the key that held the bad entry is marked partly read, case-folded; Find counts as
        // read whole.
        EXPECT_EQ(result.PartlyReadKeys, QSet<QString> {kOptions.toCaseFolded()});
    }
}
TEST_F(SettingsFileTest, AKeyLineThatCannotBeReadCostsItsKeyAndItsValuesOnly)
{
    struct TCase {
        QByteArray Line;
        const char* What;
        std::optional<QString> PartOfKey;  // the key the line names as far as it can be read
    };
    // PartOfKey is std::nullopt for key lines outside HKEY_LOCAL_MACHINE, because they name no key
    // under the root. Otherwise it is the path as far as it can be read, and that path is also
    // marked partly read.
    const TCase cases[] = {
        {"[HKEY_CURRENT_USER\\Software]", "key outside HKEY_LOCAL_MACHINE", std::nullopt},
        {"[HKEY_LOCAL_MACHINEX]", "key outside HKEY_LOCAL_MACHINE", std::nullopt},
        {"[-HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]", "key deletion", kOptions},
        {"[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options\\\\x]", "invalid key name", kOptions},
        {"[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options", "key line without \"]\"", kOptions},
        {"[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options\xC3\x28]", "not valid UTF-8 text",
            kOptions + QChar(0xFFFD) + "("},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        // The values under the key line go with it, up to the next key line.
        const TSettingsFileResult result = ParseSettingsFile(AroundTheBadLines("\"Before\"=dword:00000002\r\n" + c.Line
            + "\r\n\"Inside\"=hex:01,\\\r\n  02\r\n; a comment\r\n"));
        ASSERT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
        ASSERT_EQ(result.Problems.size(), 2u);
        // The first value given twice, the later one taken.
        EXPECT_EQ(result.Problems[0].Text().toStdString(), "line 3, \"Before\": given again on line 4, which is taken");
        EXPECT_EQ(result.Problems[1].Text().toStdString(), std::string("lines 5-10: ") + c.What);
        const TSettingsKey* vestrel = result.Root->SubKey("Software")->SubKey("Holmbridge")->SubKey("Vestrel");
        EXPECT_EQ(*vestrel->SubKey("Options")->Value("Before"), TRegValue::Dword(2));
        EXPECT_EQ(vestrel->SubKey("Options")->Values().size(), 1u) << "\"After\" is under the key line";
        // The bad key line creates no subkey below Options, even when its path reads as far as
        // Options.
        EXPECT_EQ(vestrel->SubKey("Options")->SubKeys().size(), 0u);
        EXPECT_NE(vestrel->SubKey("Find")->Value("Later"), nullptr);
        QSet<QString> partlyRead {kOptions.toCaseFolded()};
        if (c.PartOfKey)
            partlyRead.insert(c.PartOfKey->toCaseFolded());
        EXPECT_EQ(result.PartlyReadKeys, partlyRead);
        EXPECT_EQ(result.Root->SubKeys().size(), 1u) << "no key of another root";
    }
}

TEST_F(SettingsFileTest, ValuesGivenTwiceInOneKeyAreAllListed)
{
    // The lines run: 3 ip1, 4 IP1, 5 IP0, 6 Find, 7 BkColor, 8 a second key line for Constraints
    // in other case, 9-10 IP0 continued, 11 IP0 again. Value and key names match regardless of
    // case, so the second key line adds to the same key. Each repeat is listed against the entry
    // before it, with that entry's full line span.
    const TSettingsFileResult result = ParseSettingsFile(kHead
        + "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings\\Constraints]\r\n"
          "\"ip1\"=\"S;10.0.0.1\"\r\n"
          "\"IP1\"=\"D;10.0.0.2\"\r\n"
          "\"IP0\"=\"S;10.0.0.3\"\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Find]\r\n"
          "\"BkColor\"=dword:00000001\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings\\constraints]\r\n"
          "\"IP0\"=hex:01,\\\r\n"
          "  02\r\n"
          "\"IP0\"=\"S;10.0.0.4\"\r\n");
    ASSERT_TRUE(result.Error.isEmpty());
    QStringList texts;
    for (const TSettingsFileProblem& problem : result.Problems)
        texts << problem.Text();
    EXPECT_EQ(texts.join("\n").toStdString(), (QStringList {"line 3, \"ip1\": given again on line 4, which is taken",
                         "line 5, \"IP0\": given again on line 9, which is taken",
                         "lines 9-10, \"IP0\": given again on line 11, which is taken"})
                                                .join("\n")
                                                .toStdString());
    const TSettingsKey* key = result.Root->SubKey("Software")->SubKey("Holmbridge")->SubKey("Vestrel")->SubKey(
        "FilterSettings")->SubKey("Constraints");
    // Two values remain, IP1 and IP0, each the last one given; the lower-case ip1 and the earlier
    // IP0 entries are dropped.
    ASSERT_EQ(key->Values().size(), 2u);
    EXPECT_EQ(*key->Value("IP1"), TRegValue::String("D;10.0.0.2"));
    EXPECT_EQ(*key->Value("IP0"), TRegValue::String("S;10.0.0.4"));
    EXPECT_EQ(result.PartlyReadKeys,
        QSet<QString> {QStringLiteral("software\\holmbridge\\vestrel\\filtersettings\\constraints")});
}

TEST_F(SettingsFileTest, OnlyAFileWithoutTheHeaderIsRejectedWhole)
{
    // None of these files starts with the exact header line: an empty file, another header, a near
    // version, UTF-16 with an odd byte count, and the header followed by a stray byte before its
    // line end.
    const QByteArray noExports[] = {
        "",
        "REGEDIT4\r\n",
        "not a settings file at all\r\n",
        "Windows Registry Editor Version 5.0\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n",
        QByteArray("\xFF\xFE\x41", 3),  // odd UTF-16
        QByteArray("Windows Registry Editor Version 5.00\xC3\r\n"),
    };
    for (const QByteArray& file : noExports) {
        const TSettingsFileResult result = ParseSettingsFile(file);
        EXPECT_EQ(result.Error.toStdString(), "line 1: not a registry export file") << file.toStdString();
        EXPECT_TRUE(result.Root->SubKeys().empty() && result.Root->Values().empty()) << file.toStdString();
        EXPECT_TRUE(result.Problems.empty());
    }
    // A value before any key line is a problem of its own line, and the rest of the file is still
    // read.
    const TSettingsFileResult outside = ParseSettingsFile(kHead + "\"a\"=\"outside a key\"\r\n"
        + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"b\"=\"x\"\r\n");
    ASSERT_TRUE(outside.Error.isEmpty());
    ASSERT_EQ(outside.Problems.size(), 1u);
    EXPECT_EQ(outside.Problems[0].Text().toStdString(), "line 2, \"a\": value outside a key");
    EXPECT_EQ(*outside.Root->SubKey("Software")->Value("b"), TRegValue::String("x"));
    // The header alone, without a line end, reads whole, unlike a cut value line or key line.
    EXPECT_TRUE(ParseSettingsFile("Windows Registry Editor Version 5.00").ReadWhole());
}

TEST_F(SettingsFileTest, AFileCutShortLosesOnlyItsLastLine)
{
    const QByteArray head = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"kept\"=dword:00000001\r\n";
    struct TCase {
        QByteArray Tail;
        const char* Problem;
    };
    const TCase cases[] = {
        // Each looks like a shorter valid value.
        {"\"a\"=hex:01,0", "line 4, \"a\": the file ends inside this line"},
        {"\"a\"=dword:0000", "line 4, \"a\": the file ends inside this line"},
        {"\"a\"=hex:01,02,\\\r\n  03,0", "lines 4-5, \"a\": the file ends inside this line"},
        {"[HKEY_LOCAL_MACHINE\\Software\\Holmbridge]", "line 4: the file ends inside this line"},
    };
    // A last line without its line end is dropped as cut, whatever it would parse as, so kept
    // stays the only value of Software.
    for (const TCase& c : cases) {
        const TSettingsFileResult result = ParseSettingsFile(head + c.Tail);
        ASSERT_EQ(result.Problems.size(), 1u) << c.Tail.toStdString();
        EXPECT_EQ(result.Problems[0].Text().toStdString(), c.Problem);
        EXPECT_EQ(*result.Root->SubKey("Software")->Value("kept"), TRegValue::Dword(1));
        EXPECT_EQ(result.Root->SubKey("Software")->Values().size(), 1u);
    }
    // The same lines whole are fine: "0" is a byte.
    EXPECT_TRUE(ParseSettingsFile(head + "\"a\"=hex:01,0\r\n").ReadWhole());
    // A final line holding only spaces, without a line end, does not count as a cut line.
    EXPECT_TRUE(ParseSettingsFile(head + "\"a\"=hex:01,0\r\n  ").ReadWhole());
}

TEST_F(SettingsFileTest, BadBytesInAUtf16FileCostOnlyTheirLine)
{
    const QString text = QString::fromUtf8(
        "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=\"x\"\r\n\"b\"=\"y\"\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    // Builds the UTF-16LE bytes unit by unit, low byte first, so that a single unpaired unit can
    // stand in the text.
    for (QChar c : text) {
        // A lone high surrogate where the "x" is.
        const char16_t unit = c == QLatin1Char('x') ? char16_t(0xD800) : c.unicode();
        utf16.append(char(unit & 0xFF)).append(char(unit >> 8));
    }
    const TSettingsFileResult result = ParseSettingsFile(utf16);
    ASSERT_EQ(result.Problems.size(), 1u);
    EXPECT_EQ(result.Problems[0].Line, 3);
    EXPECT_EQ(result.Problems[0].What.toStdString(), "not valid UTF-16 text");
    EXPECT_EQ(*result.Root->SubKey("Software")->Value("b"), TRegValue::String("y"));
    EXPECT_EQ(result.Root->SubKey("Software")->Value("a"), nullptr);
}

// Every value of a read as "path\name", to compare two reads.
void Flatten(const TSettingsKey& key, const QString& path, std::map<QString, TRegValue>& values)
{
    // Each name is joined to its key's path with a backslash, starting from an empty path, so the
    // paths begin with a backslash, as in "\Software\...\name".
    for (const auto& [name, value] : key.Values())
        values[path + '\\' + name] = value;
    for (const auto& sub : key.SubKeys())
        Flatten(*sub, path + '\\' + sub->Name(), values);
}

// A settings file as the registry editor writes it (UTF-16 with its mark) and as an older
// one or a text editor leaves it (Windows-1251), with a byte lost from or added to one line
// at every place inside it: that line at most is skipped, every other value is taken.
TEST_F(SettingsFileTest, ALostOrAddedByteCostsOnlyItsLine)
{
    const QString lines[] = {
        "Windows Registry Editor Version 5.00",
        "",
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]",
        "\"MonitorFile\"=\"C:\\\\Журналы\\\\захват.log\"",
        "\"Damaged\"=\"Сетевой адаптер №1\"",
        "\"Computers\"=dword:00000001",
        "\"Columns\"=hex:d7,01,\\",
        "  02",
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options\\Adapters]",
        "\"eth0\"=\"Network Interface\"",
        "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Find\\Constraints]",
        "\"Resource0\"=\"0;\\\\\\\\СЕРВЕР\\\\общий\"",
        "\"IP0\"=\"S;10.0.0.1\"",
    };
    constexpr int kDamagedLine = 5;
    const QString damagedName = "\\Software\\Holmbridge\\Vestrel\\Options\\Damaged";
    struct TEncoding {
        const char* Name;
        std::function<QByteArray(const QString&)> Encode;
        int Unit;  // bytes of a character
    };
    const TEncoding encodings[] = {
        {"UTF-16LE",
            RegistryEditorFile,
            2},
        {"Windows-1251", [](const QString& text) { return UnicodeToAnsi(text); }, 1},
    };
    for (const TEncoding& encoding : encodings) {
        SCOPED_TRACE(encoding.Name);
        QString before, damagedText = lines[kDamagedLine - 1], after;
        // Splits the lines into the text before the damaged line and the text after it, each line
        // ending in CRLF.
        for (int i = 0; i < int(std::size(lines)); ++i) {
            if (i < kDamagedLine - 1)
                before += lines[i] + "\r\n";
            else if (i > kDamagedLine - 1)
                after += lines[i] + "\r\n";
        }
        const QByteArray intactFile = encoding.Encode(before + damagedText + "\r\n" + after);
        const TSettingsFileResult intact = ParseSettingsFile(intactFile);
        ASSERT_TRUE(intact.ReadWhole()) << (intact.Problems.empty() ? intact.Error : intact.Problems[0].Text()).toStdString();
        std::map<QString, TRegValue> expected;
        Flatten(*intact.Root, "", expected);
        // Seven values: MonitorFile, Damaged, Computers, Columns, eth0, Resource0 and IP0. Damaged
        // is then removed from the expected set as the only value a damaged line may cost.
        ASSERT_EQ(expected.size(), 7u);
        EXPECT_EQ(expected["\\Software\\Holmbridge\\Vestrel\\Options\\MonitorFile"].Text, "C:\\Журналы\\захват.log");
        EXPECT_EQ(expected[damagedName].Text, "Сетевой адаптер №1");
        expected.erase(damagedName);

        // Where the damaged line starts and ends in the file, its line end left out.
        const qsizetype start = encoding.Encode(before).size();
        const qsizetype end = start + encoding.Encode(damagedText).size() - (encoding.Unit == 2 ? 2 : 0);
        // Each byte offset within the line's text gets two trials: one with that byte removed, and
        // one with an extra 0x7F byte inserted there.
        for (qsizetype at = start; at < end; ++at) {
            for (const bool lost : {true, false}) {
                SCOPED_TRACE((lost ? "lost at " : "added at ") + std::to_string(at - start));
                QByteArray file = intactFile;
                if (lost)
                    file.remove(at, 1);
                else
                    file.insert(at, '\x7F');
                const TSettingsFileResult damaged = ParseSettingsFile(file);
                ASSERT_TRUE(damaged.Error.isEmpty()) << damaged.Error.toStdString();
                ASSERT_LE(damaged.Problems.size(), 1u);
                // In UTF-16, one byte more or less puts the line's units out of step, so the line
                // must be reported. In Windows-1251, a lost or extra byte may still leave a
                // readable line.
                if (encoding.Unit == 2) {
                    ASSERT_EQ(damaged.Problems.size(), 1u) << "a line out of step is no text";
                }
                if (!damaged.Problems.empty()) {
                    EXPECT_EQ(damaged.Problems[0].Line, kDamagedLine) << damaged.Problems[0].Text().toStdString();
                }
                std::map<QString, TRegValue> taken;
                Flatten(*damaged.Root, "", taken);
                // Every other value must be read with its exact value; taken may hold extra
                // entries, and only the expected ones are checked.
                for (const auto& [name, value] : expected) {
                    ASSERT_TRUE(taken.count(name)) << name.toStdString();
                    EXPECT_EQ(taken[name], value) << name.toStdString();
                }
            }
        }
    }
}

// A file without a byte-order mark is Windows-1251 only when its text is: UTF-8 with a bad
// byte or two stays UTF-8, and the lines with them are skipped.
TEST_F(SettingsFileTest, OnlyAnsiTextMakesAFileWindows1251)
{
    const QByteArray head = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n";
    struct TCase {
        QByteArray Lines;
        QString Value;  // of "a", as read
        std::size_t Problems;
    };
    // The first case holds the Windows-1251 bytes of the text and the second the same text in
    // UTF-8; both must give the same value.
    const TCase cases[] = {
        {"\"a\"=\"" + UnicodeToAnsi("Привет, сеть") + "\"\r\n", "Привет, сеть", 0},
        {"\"a\"=\"Привет, сеть\"\r\n", "Привет, сеть", 0},
        // A byte of a letter lost: that line only.
        {"\"a\"=\"Привет, сеть\"\r\n\"b\"=\"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\"\r\n", "Привет, сеть", 1},
        {"\"a\"=\"Привет\"\r\n\"b\"=\"\xC3\x28\"\r\n", "Привет", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Lines.toStdString());
        // Problems counts the lines lost, which is the bad b line in the last two cases; a is read
        // in every case.
        const TSettingsFileResult result = ParseSettingsFile(head + c.Lines);
        EXPECT_EQ(result.Problems.size(), c.Problems);
        ASSERT_NE(result.Root->SubKey("Software"), nullptr);
        ASSERT_NE(result.Root->SubKey("Software")->Value("a"), nullptr);
        EXPECT_EQ(result.Root->SubKey("Software")->Value("a")->Text, c.Value);
    }
}

TEST_F(SettingsFileTest, ManyBadLinesListTheFirstAndCountTheRest)
{
    QByteArray file = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n";
    for (int i = 0; i < 150; ++i)
        file += "\"v" + QByteArray::number(i) + "\"=dword:zz\r\n\"ok" + QByteArray::number(i) + "\"=dword:1\r\n";
    // Given again at the end: its first line comes before most of those listed.
    file += "\"ok3\"=dword:2\r\n";
    const TSettingsFileResult result = ParseSettingsFile(file);
    ASSERT_EQ(result.Problems.size(), kMaxListedSettingsProblems);
    EXPECT_EQ(result.UnlistedProblems, 51);
    EXPECT_EQ(result.Problems[0].Line, 3);
    EXPECT_EQ(result.Problems[4].Text().toStdString(), "line 10, \"ok3\": given again on line 303, which is taken");
    EXPECT_EQ(result.Problems.back().Line, 3 + 2 * 98);
    EXPECT_EQ(result.Root->SubKey("Software")->Values().size(), 150u);
}

TEST_F(SettingsFileTest, WhatWasReadFromADamagedFileIsSavedWhole)
{
    // The three-line hex value with a bad byte is dropped. Writing out what was read and parsing
    // it again gives the same tree with no problems.
    const TSettingsFileResult first = ParseSettingsFile(AroundTheBadLines("\"a\"=hex:01,\\\r\n  02,003,\\\r\n  04"));
    ASSERT_FALSE(first.ReadWhole());
    const TSettingsFileResult again = ParseSettingsFile(FormatSettingsFile(*first.Root));
    EXPECT_TRUE(again.ReadWhole());
    EXPECT_TRUE(again.Root->SameAs(*first.Root));
}

// The store's names beside the settings file, sorted.
QStringList KeptCopies(const QString& folder)
{
    // QDir::System also lists entries that are not plain files, so a copy of any kind is found.
    return QDir(folder).entryList({"Vestrel.reg.damaged*"}, QDir::Files | QDir::System, QDir::Name);
}

// Changes the store and flushes it to force a save; an ERegistryException thrown by Flush passes
// to the caller.
void SaveSomething(LinuxSettingsStore& store)
{
    store.CreateKey("Software\\Holmbridge\\Vestrel");
    store.WriteValue("Software\\Holmbridge\\Vestrel", "Log", TRegValue::Dword(1));
    store.Flush();
}

TEST_F(SettingsFileTest, EachFileNotReadWholeIsKeptUnderANameOfItsOwn)
{
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    const QByteArray partly = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=hex:01,\r\n\"b\"=dword:00000002\r\n";
    const QByteArray noExport = "not a settings file\r\n";
    const QByteArray cut = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=hex:01,0";
    // One left by someone else already: never replaced either.
    WriteAll(Path() + ".damaged.1", "someone else's");

    // The first file reads partly, and b is still taken. Its save keeps it under .damaged, which
    // is free, while .damaged.1 belongs to someone else.
    WriteAll(Path(), partly);
    {
        LinuxSettingsStore store(Path());
        EXPECT_TRUE(store.LoadError().isEmpty());
        EXPECT_EQ(store.SkippedLines(), QStringList {"line 3, \"a\": invalid hex byte"});
        EXPECT_EQ(*store.ReadValue("Software", "b"), TRegValue::Dword(2));
        SaveSomething(store);
        EXPECT_EQ(store.KeptAside(), Path() + ".damaged");
        // Later saves replace the file as usual and keep the copy.
        store.WriteValue("Software\\Holmbridge\\Vestrel", "Log", TRegValue::Dword(0));
        store.Flush();
    }
    // The next two damaged files find .damaged and .damaged.1 taken, so they go to .damaged.2 and
    // .damaged.3. The file with no header gets a load error, while the cut one gets only a skipped
    // line.
    for (const QByteArray& damaged : {noExport, cut}) {
        WriteAll(Path(), damaged);
        LinuxSettingsStore store(Path());
        EXPECT_EQ(store.LoadError().isEmpty(), damaged == cut);
        SaveSomething(store);
    }
    EXPECT_EQ(KeptCopies(Dir.filePath("Holmbridge")),
        (QStringList {"Vestrel.reg.damaged", "Vestrel.reg.damaged.1", "Vestrel.reg.damaged.2", "Vestrel.reg.damaged.3"}));
    EXPECT_EQ(ReadAll(Path() + ".damaged"), partly);
    EXPECT_EQ(ReadAll(Path() + ".damaged.1"), "someone else's");
    EXPECT_EQ(ReadAll(Path() + ".damaged.2"), noExport);
    EXPECT_EQ(ReadAll(Path() + ".damaged.3"), cut);
    // A file read whole leaves no copy, so four names remain after its save.
    LinuxSettingsStore whole(Path());
    EXPECT_TRUE(whole.LoadError().isEmpty() && whole.SkippedLines().isEmpty());
    SaveSomething(whole);
    EXPECT_EQ(KeptCopies(Dir.filePath("Holmbridge")).size(), 4);
}

TEST_F(SettingsFileTest, CopiesKeptAtTheSameMomentKeepTheBytesOnce)
{
    // Programs saving at once, each keeping the damaged file before it replaces it.
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    WriteAll(Path(), "damaged");
    // Taken by someone else already: never replaced.
    WriteAll(Path() + ".damaged", "someone else's");
    constexpr int kKeepers = 8;
    std::vector<std::thread> keepers;
    std::array<QString, kKeepers> kept;
    std::atomic<int> ready {0};
    // Each thread counts itself ready and spins until all eight are, so their KeepCopyBeside calls
    // overlap as closely as possible.
    for (int i = 0; i < kKeepers; ++i) {
        keepers.emplace_back([&, i] {
            ++ready;
            while (ready < kKeepers) {
            }
            QString error;
            // Records the kept name or, when none is returned, the error text, so a failure shows
            // up in the set comparison below.
            kept[i] = KeepCopyBeside(Path(), ".damaged", error).value_or(error);
        });
    }
    for (std::thread& keeper : keepers)
        keeper.join();
    // All eight threads report one name: the identical bytes are kept once, at .damaged.1, and the
    // taken .damaged is left alone.
    EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()), QSet<QString> {Path() + ".damaged.1"});
    EXPECT_EQ(ReadAll(Path() + ".damaged.1"), "damaged");
    EXPECT_EQ(ReadAll(Path() + ".damaged"), "someone else's");
    EXPECT_EQ(KeptCopies(Dir.filePath("Holmbridge")).size(), 2);

    // Other bytes are kept again, under a name of their own.
    WriteAll(Path() + ".new", "damaged otherwise");
    // Replaces the file with other bytes, so its path now names a different file.
    ASSERT_TRUE(QFile::remove(Path()) && QFile::rename(Path() + ".new", Path()));
    QString error;
    EXPECT_EQ(KeepCopyBeside(Path(), ".damaged", error), Path() + ".damaged.2") << error.toStdString();
    EXPECT_EQ(ReadAll(Path() + ".damaged.2"), "damaged otherwise");
}

TEST_F(SettingsFileTest, WithoutLinksTheCopyHoldsTheBytes)
{
    // The settings file links to another file system: no second link across, so a copy.
    TSmallTmpfs other(QStringLiteral("1m"));
    if (!other.Error().isEmpty())
        GTEST_SKIP() << other.Error().toStdString();
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    const QByteArray damaged = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=dword:zz\r\n";
    WriteAll(other.FilePath("Vestrel.reg"), damaged);
    // Path is a symbolic link into the small file system. Because .damaged is taken, the copy goes
    // to .damaged.1 and must hold the damaged bytes themselves.
    ASSERT_TRUE(QFile::link(other.FilePath("Vestrel.reg"), Path()));
    WriteAll(Path() + ".damaged", "taken");
    LinuxSettingsStore store(Path());
    EXPECT_FALSE(store.SkippedLines().isEmpty());
    SaveSomething(store);
    EXPECT_EQ(store.KeptAside(), Path() + ".damaged.1");
    EXPECT_EQ(ReadAll(Path() + ".damaged.1"), damaged);
    EXPECT_EQ(ReadAll(Path() + ".damaged"), "taken");
    EXPECT_TRUE(QFileInfo(Path()).isSymLink()) << "the save writes where the link points";
    // The save reached the file behind the link.
    EXPECT_TRUE(LinuxSettingsStore(other.FilePath("Vestrel.reg")).KeyExists("Software\\Holmbridge\\Vestrel"));
}

// Reads what a store made on Path says, giving up (and freeing the store) after a while:
// a store that waits in open(2) for a writer of a named pipe gets one.
QString LoadErrorWithin(const QString& path, std::chrono::seconds limit)
{
    // The store is built, changed and flushed on a thread of its own, so a store stuck opening the
    // path cannot hang the test. A Flush that throws returns the store's load error, and one that
    // succeeds returns "saved".
    auto loading = std::async(std::launch::async, [path] {
        LinuxSettingsStore store(path);
        bool threw = false;
        store.CreateKey("Software");
        try {
            store.Flush();
        } catch (const ERegistryException&) {
            threw = true;
        }
        return threw ? store.LoadError() : QStringLiteral("saved");
    });
    if (loading.wait_for(limit) == std::future_status::timeout) {
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        // Waits for the store to finish before closing the writer, so the store and its thread are
        // done when this returns; "blocked" then fails the caller's check.
        loading.wait();
        ::close(writer);
        return QStringLiteral("blocked");
    }
    return loading.get();
}

TEST_F(SettingsFileTest, ASettingsPathThatIsNoRegularFileIsLeftAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    // Make creates one kind of entry at a path, and Still checks afterwards that the same kind of
    // entry is still there.
    struct TCase {
        const char* Name;
        std::function<bool(const QString&)> Make;
        std::function<bool(const QString&)> Still;
    };
    const auto isFifo = [](const QString& path) {
        // lstat rather than stat, so the entry itself is examined and a link is not followed.
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    };
    const auto isSocket = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
    };
    int socketFd = -1;
    const TCase cases[] = {
        {"named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
            isFifo},
        {"folder", [](const QString& path) { return QDir().mkdir(path); },
            [](const QString& path) { return QFileInfo(path).isDir(); }},
        {"link to a device", [](const QString& path) { return QFile::link("/dev/null", path); },
            [](const QString& path) { return QFileInfo(path).symLinkTarget() == "/dev/null"; }},
        {"socket",
            [&socketFd](const QString& path) {
                socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                const QByteArray name = QFile::encodeName(path);
                // A Unix socket path must fit sun_path with room for its terminating zero, hence
                // >=. The zero comes from the value-initialized address.
                if (std::size_t(name.size()) >= sizeof(address.sun_path))
                    return false;
                std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
                return ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            },
            isSocket},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each kind gets its own file name, with spaces turned into dashes.
        const QString path = Dir.filePath(QStringLiteral("Holmbridge/%1.reg").arg(QString::fromLatin1(c.Name).replace(' ', '-')));
        ASSERT_TRUE(c.Make(path));
        // The load and save get five seconds; a store blocked for longer is freed and its result
        // counts as a failure.
        const QString error = LoadErrorWithin(path, std::chrono::seconds(5));
        EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
        EXPECT_TRUE(c.Still(path)) << "neither replaced nor moved";
        // No copy is made of an entry that is not a regular file.
        EXPECT_TRUE(QDir(Dir.filePath("Holmbridge")).entryList({"*.damaged*"}, QDir::AllEntries | QDir::System).isEmpty());
    }
    ::close(socketFd);
}

// A damaged file that no save can replace is kept once, however many starts find it: a
// file that is read-only for its user, a disk too full for the new file.
TEST_F(SettingsFileTest, ADamagedFileThatCannotBeReplacedIsKeptOnce)
{
    const QByteArray damaged = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=dword:zz\r\n";
    std::unique_ptr<TSmallTmpfs> full;
    QString folder = Dir.filePath("Holmbridge");
    if (::geteuid() == 0) {
        // Root writes over a read-only file: a full disk refuses it the new file.
        full = std::make_unique<TSmallTmpfs>(QStringLiteral("64k"));
        if (!full->Error().isEmpty())
            GTEST_SKIP() << full->Error().toStdString();
        folder = full->FilePath("Holmbridge");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/Vestrel.reg";
    WriteAll(path, damaged);
    if (full) {
        QFile filler(full->FilePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Writes 4 KB blocks until a write or a flush fails, leaving no room for a new settings
        // file.
        while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
        }
    } else {
        // Read permission only; with it, every save in the loop below is expected to throw.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    // Four starts in turn, each with a new store. Each sees skipped lines, fails to save, and
    // reports the same .damaged as kept, so only one copy is made in all.
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        LinuxSettingsStore store(path);
        EXPECT_FALSE(store.SkippedLines().isEmpty());
        EXPECT_THROW(SaveSomething(store), ERegistryException);
        EXPECT_EQ(store.KeptAside(), path + ".damaged");
    }
    EXPECT_EQ(KeptCopies(folder), QStringList {"Vestrel.reg.damaged"});
    EXPECT_EQ(ReadAll(path + ".damaged"), damaged);
    // The settings file itself is left unchanged.
    EXPECT_EQ(ReadAll(path), damaged);
}

// Runs Body on a thread that reaches files as the user nobody, without root's right to
// pass by permissions (its file-system ids alone change, and only for that thread and the
// threads it starts); the test's own user when that is not root.
void AsAnotherUser(const std::function<void()>& body)
{
    std::thread([&] {
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
        body();
    }).join();
}

TEST_F(SettingsFileTest, AFileThatCannotBeReadIsNamedWithTheSystemsReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a file of another user";
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    // The temporary folder gets owner rights plus read and search for others, so the other user
    // can reach Holmbridge.
    ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(Dir.filePath("Holmbridge"), QFileDevice::Permissions(0x7777)));
    const QByteArray mine = kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=dword:00000001\r\n";
    WriteAll(Path(), mine);
    // Write-only for its owner, root, so the other user's attempt to read it fails with EACCES.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::WriteOwner));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    AsAnotherUser([&] {
        LinuxSettingsStore store(Path());
        // The load error is the path followed by the system's text for EACCES.
        EXPECT_EQ(store.LoadError().toStdString(), (Path() + ": " + denied).toStdString());
        try {
            SaveSomething(store);
            ADD_FAILURE() << "saved over a file it could not keep";
        } catch (const ERegistryException& e) {
            // A save refuses to replace a file it could not first keep beside it, and gives the
            // reason.
            EXPECT_EQ(e.what(), ("Cannot keep the settings file " + Path() + " beside the new one: " + denied).toStdString());
        }
    });
    // Restores read permission so the check can read the file, find it unchanged, and find that no
    // copy was kept.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(ReadAll(Path()), mine);
    EXPECT_TRUE(KeptCopies(Dir.filePath("Holmbridge")).isEmpty());
}

// Root saving through a link to another user's settings, or in another user's home: the
// file stays that user's, with its mode.
TEST_F(SettingsFileTest, ASaveKeepsTheOwnerAndModeOfTheFileItReplaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a file of another user";
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("theirs")));
    const QString theirs = Dir.filePath("theirs/Vestrel.reg");
    // In one round Path is a link to theirs in another folder; in the other the file sits at Path
    // itself. Both are owned by 65534 with mode 0640 before the save.
    for (const bool throughLink : {true, false}) {
        SCOPED_TRACE(throughLink ? "through a link" : "the file itself");
        const QString saved = throughLink ? theirs : Path();
        WriteAll(saved, kHead);
        ASSERT_EQ(::chown(QFile::encodeName(saved).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), 0640), 0);
        if (throughLink) {
            ASSERT_TRUE(QFile::link(theirs, Path()));
        }
        {
            LinuxSettingsStore store(Path());
            ASSERT_TRUE(store.LoadError().isEmpty()) << store.LoadError().toStdString();
            SaveSomething(store);
        }
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        // The mask 07777 keeps the permission and special bits and drops the file type.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_TRUE(LinuxSettingsStore(saved).KeyExists("Software\\Holmbridge\\Vestrel"));
        EXPECT_EQ(QFileInfo(Path()).isSymLink(), throughLink);
        // Removes Path, whether link or file, so the next round starts without it.
        QFile::remove(Path());
    }
}

TEST_F(SettingsFileTest, ALinkToItselfIsReportedAndLeftAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    // A relative link whose target is its own name, so opening it fails with ELOOP.
    ASSERT_EQ(::symlink("Vestrel.reg", QFile::encodeName(Path()).constData()), 0);
    const QString loop = QString::fromLocal8Bit(std::strerror(ELOOP));
    LinuxSettingsStore store(Path());
    EXPECT_EQ(store.LoadError().toStdString(),
        (Path() + ": " + loop + "; it is left as it is and the settings are not saved over it").toStdString());
    try {
        SaveSomething(store);
        ADD_FAILURE() << "saved over the link";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.what(), ("The settings are not saved: " + Path() + ": " + loop).toStdString());
    }
    // The link still points to itself, having been neither replaced nor followed.
    EXPECT_EQ(QFileInfo(Path()).symLinkTarget(), Path());
    EXPECT_TRUE(KeptCopies(Dir.filePath("Holmbridge")).isEmpty());
}

// A value a reader could not take (a condition whose name has a typo, a number stored as
// text) is kept in the file beside the new one before a save drops or replaces it; one the
// save leaves as it was costs no copy.
TEST_F(SettingsFileTest, AValueNotTakenIsKeptBesideBeforeASaveDropsIt)
{
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("Holmbridge")));
    // The reader below marks Resourse1 as unreadable, and also Monitor, which is stored as text.
    const QByteArray file = kHead + "[HKEY_LOCAL_MACHINE\\Software\\Find\\Constraints]\r\n\"Resource0\"=\"0;*.doc\"\r\n"
        "\"Resourse1\"=\"0;*.xls\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Options]\r\n\"Monitor\"=\"1\"\r\n";
    struct TCase {
        const char* Name;
        std::function<void(TRegistry&)> Save;
        bool Kept;
    };
    // The dropped case deletes the key holding Resourse1, and the replaced case writes Monitor
    // anew. Both lose a value marked unreadable, so a copy is kept first, whereas the
    // left-as-it-was case only adds Other and costs no copy.
    const TCase cases[] = {
        {"dropped", [](TRegistry& reg) { reg.DeleteKey("\\Software\\Find\\Constraints"); }, true},
        {"replaced",
            [](TRegistry& reg) {
                ASSERT_TRUE(reg.OpenKey("\\Software\\Options", false));
                reg.WriteInteger("Monitor", 1);
            },
            true},
        {"left as it was",
            [](TRegistry& reg) {
                ASSERT_TRUE(reg.OpenKey("\\Software\\Options", false));
                reg.WriteInteger("Other", 1);
            },
            false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(Path(), file);
        LinuxSettingsStore store(Path());
        ASSERT_TRUE(store.LoadError().isEmpty() && store.SkippedLines().isEmpty());
        {
            // A read-only TRegistry notes the values it could not use. Because the writer below
            // shares the same store, the save sees these notes.
            TRegistry reader(store, TRegAccess::KEY_READ);
            reader.OpenKey("\\Software\\Find\\Constraints", false);
            reader.NoteUnreadable("Resourse1");
            reader.OpenKey("\\Software\\Options", false);
            reader.NoteUnreadable("Monitor");
        }
        TRegistry writer(store);
        c.Save(writer);
        // The copies are checked right after CloseKey, so the save has already happened by then.
        writer.CloseKey();
        EXPECT_EQ(KeptCopies(Dir.filePath("Holmbridge")), c.Kept ? QStringList {"Vestrel.reg.damaged"} : QStringList {});
        if (c.Kept) {
            EXPECT_EQ(store.KeptAside(), Path() + ".damaged");
            EXPECT_EQ(ReadAll(Path() + ".damaged"), file);
            // Kept once: later saves of the session replace the file as usual.
            writer.WriteInteger("Later", 1);
            writer.CloseKey();
            EXPECT_EQ(KeptCopies(Dir.filePath("Holmbridge")).size(), 1);
        }
        // Removes the copy so the next case starts with the name free.
        QFile::remove(Path() + ".damaged");
    }
}

TEST_F(SettingsFileTest, AFailedSaveIsReportedAndStaysPending)
{
    // A plain file where the folder should be: no user, root included, can save there.
    WriteAll(Dir.filePath("Holmbridge"), "in the way");
    LinuxSettingsStore store(Path());
    store.CreateKey("Software");
    // The save throws and the store stays modified, so a later Flush tries again.
    EXPECT_THROW(store.Flush(), ERegistryException);
    EXPECT_TRUE(store.Modified());
    ASSERT_TRUE(QFile::remove(Dir.filePath("Holmbridge")));
    store.Flush();
    // Key names match regardless of case, so "software" finds the Software key.
    EXPECT_TRUE(LinuxSettingsStore(Path()).KeyExists("software"));
}

TEST_F(SettingsFileTest, DefaultPathFollowsXdgConfigHome)
{
    // Saves the variable, which is null when unset, so it can be restored afterwards.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(LinuxSettingsStore::DefaultPath(), "/tmp/cfg/Holmbridge/Vestrel.reg");
    // A relative XDG_CONFIG_HOME is ignored, and ~/.config is used instead.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(LinuxSettingsStore::DefaultPath(), QDir::homePath() + "/.config/Holmbridge/Vestrel.reg");
    // Unset again if it was unset before, rather than set to an empty value.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
