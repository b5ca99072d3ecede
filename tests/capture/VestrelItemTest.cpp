/*
 * Checks TVestrelItem, the event record written as one fixed-width text line. Create builds an
 * item from a capture event, SaveToStream writes the line and CreateFromStream reads one line
 * back. CanBeginEventLine recognises the start of such a line, ReadEventLines reads a whole file
 * and reports where it stopped, and SameAs applies the duplicate rule. Helpers build items and
 * lines, then overwrite single columns so that the reader's rules for dates, flags, addresses,
 * actions and names can be tried one at a time. The last test uses the crash log to show that
 * ordinary ends of reading raise no exception.
 */
#include "capture/VestrelItem.h"
#include "platform/CrashLog.h"
#include "platform/Errors.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) { return EncodeDateTime({y, mo, d, h, mi, s, ms}); }

// Source MACs are all 1 and destination MACs all 2, so a swap of the two ends can be seen in the
// result.
TCaptureEvent Record(IP4 source, IP4 dest, bool failed, const QString& resource = QString())
{
    TCaptureEvent record;
    record.Time = At(2026, 12, 12, 10, 20, 30, 400);
    record.SourceIP = source;
    record.SourceMAC = {1, 1, 1, 1, 1, 1};
    record.DestIP = dest;
    record.DestMAC = {2, 2, 2, 2, 2, 2};
    record.Action = TItemAction::CreateDir;
    record.Resource = resource;
    record.Failed = failed;
    return record;
}

// Writes the item into an in-memory buffer and returns exactly the bytes of its line.
QByteArray Line(const TVestrelItem& item)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    item.SaveToStream(buffer);
    return buffer.data();
}

// Reads every item of the bytes; the last read is the one that failed.
std::vector<std::unique_ptr<TVestrelItem>> ReadAll(const QByteArray& bytes, int* reads = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::vector<std::unique_ptr<TVestrelItem>> items;
    bool ok = true;
    int count = 0;
    // The loop ends on the first read that reports !ok. With three good lines, count is 4 and
    // three items are kept.
    while (ok) {
        auto item = TVestrelItem::CreateFromStream(buffer, ok);
        ++count;
        if (ok)
            items.push_back(std::move(item));
    }
    if (reads)
        *reads = count;
    return items;
}

// Column is 1-based, as in the line layout. replace() overwrites text.size() bytes in place, so
// the line stays 116 bytes long.
QByteArray LineWith(int column, const QByteArray& text)
{
    TVestrelItem item;
    item.Time = At(2026, 1, 2, 3, 4, 5);
    item.SourceIP = 0x0A000001;
    item.DestIP = 0x0A000002;
    item.Resource = "\\x";
    QByteArray line = Line(item);
    line.replace(column - 1, text.size(), text);
    return line;
}

TEST(VestrelItem, CreateTurnsFailedRepliesRound)
{
    // Spaces and tabs around the resource are trimmed. The address texts become SourceName and
    // DestName.
    const auto ok = TVestrelItem::Create(Record(0x0A000005, 0x0A000009, false, "  \\docs \t"));
    EXPECT_EQ(ok->SourceIP, 0x0A000005u);
    EXPECT_EQ(ok->DestIP, 0x0A000009u);
    EXPECT_EQ(ok->SourceName, "10.0.0.5");
    EXPECT_EQ(ok->DestName, "10.0.0.9");
    EXPECT_EQ(ok->SourceMAC, (TMACAddress {1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ok->Resource, "\\docs");
    EXPECT_EQ(ok->Action, TItemAction::CreateDir);
    EXPECT_FALSE(ok->Failed);

    // A failed event swaps source and destination together with their MACs and names, and drops
    // the resource.
    const auto failed = TVestrelItem::Create(Record(0x0A000005, 0x0A000009, true));
    EXPECT_EQ(failed->SourceIP, 0x0A000009u);
    EXPECT_EQ(failed->DestIP, 0x0A000005u);
    EXPECT_EQ(failed->SourceName, "10.0.0.9");
    EXPECT_EQ(failed->DestName, "10.0.0.5");
    EXPECT_EQ(failed->SourceMAC, (TMACAddress {2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(failed->DestMAC, (TMACAddress {1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(failed->Resource.isEmpty());
    EXPECT_TRUE(failed->Failed);

    // The copy writes the same line, and it also keeps the DestMAC, which the line itself does not
    // store.
    const auto copy = TVestrelItem::CreateCopy(*failed);
    EXPECT_EQ(Line(*copy), Line(*failed));
    EXPECT_EQ(copy->DestMAC, failed->DestMAC);
}

TEST(VestrelItem, LineHasFixedColumns)
{
    TVestrelItem item;
    item.Time = At(2026, 3, 7, 4, 5, 6, 700);
    item.SourceIP = 0xC0A864C8; // 192.168.100.200: fills its column
    item.DestIP = 0x0A000001;
    item.Action = TItemAction::DeleteDir;
    item.Resource = "\\share\\folder";
    item.Failed = true;
    const QByteArray line = Line(item);
    // The layout is: date and time in columns 1 to 19, the failure flag at 21, source at 23 and
    // destination at 39 (16 columns each), the action at 55 (10 columns), the resource at 65 (50
    // columns), then CR LF, for 116 bytes in all.
    ASSERT_EQ(line.size(), 116);
    EXPECT_EQ(line, QByteArray("07.03.2026 04:05:06 Y 192.168.100.200 10.0.0.1        DeleteDir \\share\\folder")
                        + QByteArray(37, ' ') + "\r\n");
}

// A write cut short leaves a start of a line; text of a user's file is no such start.
TEST(VestrelItem, EveryStartOfAWrittenLineCanBeginALineAndTextCannot)
{
    // For every action and both flag values, each prefix from empty up to the line less its final
    // LF must be accepted, so that a line cut short at any point can still be recognised.
    for (int action = 0; action < kItemActionCount; ++action) {
        TVestrelItem item;
        item.Time = At(2026, 12, 31, 23, 59, 58);
        item.SourceIP = 0xC0A864C8;
        item.DestIP = 0x0A000001;
        item.Action = static_cast<TItemAction>(action);
        item.Resource = QString::fromUtf8("\\\\сервер\\Общие папки\\отчёт 2026.xlsx");
        item.Failed = action % 2 == 1;
        const QByteArray line = Line(item);
        for (long size = 0; size < kEventLineLength - 1; ++size)
            EXPECT_TRUE(CanBeginEventLine(line.constData(), size)) << action << ": " << line.left(size).toStdString();
    }
    // These texts are near misses: a date in another format, 'X' where the flag belongs, and
    // "Opened" where an action word must be padded with spaces.
    const char* const texts[] = {"Shopping list", "bread, eggs and the rest", "12.12.2026 — notes", "2026-12-12 10:20:30",
        "12.12.2026 10:20:30 X", "12.12.2026 10:20:30 N 10.0.0.1        10.0.0.2        Opened"};
    for (const char* text : texts)
        EXPECT_FALSE(CanBeginEventLine(text, long(std::strlen(text)))) << text;
    // Column 70 lies inside the resource column.
    QByteArray tab = LineWith(70, "\t").left(kEventLineColumns);
    EXPECT_FALSE(CanBeginEventLine(tab.constData(), tab.size())) << "no control character in a name";
    // A full set of columns followed by 'x' instead of CR is not the start of a line.
    QByteArray noCr = LineWith(1, {}).left(kEventLineColumns) + "x";
    EXPECT_FALSE(CanBeginEventLine(noCr.constData(), noCr.size()));
}

TEST(VestrelItem, ResourceColumnIsFiftyAnsiCharacters)
{
    TVestrelItem item;
    item.Resource = QString(60, 'r');
    QByteArray line = Line(item);
    ASSERT_EQ(line.size(), 116);
    // A 60-character name is cut to its first 50, both when written and when read back.
    EXPECT_EQ(line.mid(64, 50), QByteArray(50, 'r'));
    EXPECT_EQ(ReadAll(line).at(0)->Resource, QString(50, 'r'));

    item.Resource.clear();
    line = Line(item);
    // An empty name is written as 50 spaces and read back as empty, so the padding is not kept in
    // the item.
    EXPECT_EQ(line.mid(64, 50), QByteArray(50, ' '));
    EXPECT_TRUE(ReadAll(line).at(0)->Resource.isEmpty());

    item.Resource = "\\Документы\\日本";
    line = Line(item);
    ASSERT_EQ(line.size(), 116);
    // Cyrillic survives in the 8-bit column; each CJK character becomes one '?'.
    EXPECT_EQ(ReadAll(line).at(0)->Resource, "\\Документы\\??");
}

TEST(VestrelItem, FileOfLinesReadsBackItemByItem)
{
    QByteArray file;
    for (int i = 0; i < 3; ++i) {
        TVestrelItem item;
        item.Time = At(2026, 12, 12, 8, 0, i, 600);
        item.SourceIP = 0x0A000001 + i;
        item.DestIP = 0xC0A80001;
        item.SourceMAC = {9, 9, 9, 9, 9, 9};
        item.SourceName = "PC";
        // Casting i + 2 gives three different actions, one per line.
        item.Action = static_cast<TItemAction>(i + 2);
        item.Resource = QString("\\file%1").arg(i);
        item.Failed = i == 1;
        file += Line(item);
    }
    int reads = 0;
    const auto items = ReadAll(file, &reads);
    ASSERT_EQ(items.size(), 3u);
    // Four reads: three good lines, then the read at the end of the data that fails.
    EXPECT_EQ(reads, 4);
    for (int i = 0; i < 3; ++i) {
        const TVestrelItem& item = *items[i];
        // The 600 ms are not written, so each time comes back as a whole second.
        EXPECT_DOUBLE_EQ(item.Time, At(2026, 12, 12, 8, 0, i)) << "times are cut to whole seconds";
        EXPECT_EQ(item.SourceIP, 0x0A000001u + i);
        EXPECT_EQ(item.SourceName, IPToStr(item.SourceIP)) << "names are the address texts";
        EXPECT_EQ(item.DestName, "192.168.0.1");
        // MACs are not part of the line and read back as zero, and the names given before saving
        // are replaced by the address texts.
        EXPECT_TRUE(IsZeroMAC(item.SourceMAC));
        EXPECT_EQ(item.Action, static_cast<TItemAction>(i + 2));
        EXPECT_EQ(item.Resource, QString("\\file%1").arg(i));
        EXPECT_EQ(item.Failed, i == 1);
    }
}

TEST(VestrelItem, ColumnsAreReadLikeTheWindowsEditionWroteThem)
{
    struct Case {
        const char* Name;
        int Column;
        QByteArray Text;
        bool Ok;
        bool Failed;
        TItemAction Action;
    } cases[] = {
        {"lower-case y is not failed", 21, "y", true, false, TItemAction::Open},
        {"X is not failed", 21, "X", true, false, TItemAction::Open},
        {"Y is failed", 21, "Y", true, true, TItemAction::Open},
        {"action in lower case", 55, "share     ", true, false, TItemAction::Share},
        {"action in mixed case", 55, "cReAtEdIr ", true, false, TItemAction::CreateDir},
        {"unknown action", 55, "Rename    ", false, false, {}},
        {"action in upper case", 55, "DELETEDIR ", true, false, TItemAction::DeleteDir},
        {"truncated action", 55, "Delet     ", false, false, {}},
        {"bad date", 1, "31.02.2026", false, false, {}},
        {"letters in the time", 12, "ab", false, false, {}},
        {"bad source address", 23, "10.0.0.300", false, false, {}},
        {"bad destination address", 39, "10.0..2   ", false, false, {}},
    };
    for (const Case& c : cases) {
        const QByteArray line = LineWith(c.Column, c.Text);
        ASSERT_EQ(line.size(), 116) << c.Name;
        QBuffer buffer;
        buffer.setData(line);
        buffer.open(QIODevice::ReadOnly);
        bool ok = false;
        const auto item = TVestrelItem::CreateFromStream(buffer, ok);
        EXPECT_EQ(ok, c.Ok) << c.Name;
        if (ok) {
            EXPECT_EQ(item->Failed, c.Failed) << c.Name;
            EXPECT_EQ(item->Action, c.Action) << c.Name;
            // A good read leaves the stream just past the CR LF, at byte 116.
            EXPECT_EQ(buffer.pos(), 116) << c.Name;
        }
    }
}

TEST(VestrelItem, ReadingStopsAtTheFirstBadLineOrShortStream)
{
    const QByteArray good = LineWith(1, "");
    // Reading stops at the first bad line, so the good line after it is never reached.
    EXPECT_EQ(ReadAll(good + good + LineWith(55, "Nothing   ") + good).size(), 2u);
    EXPECT_EQ(ReadAll(QByteArray()).size(), 0u);
    // 113 bytes are one short of the columns; 114 bytes are the columns without a line end, which
    // still count as one item.
    EXPECT_EQ(ReadAll(good.left(113)).size(), 0u);
    EXPECT_EQ(ReadAll(good.left(114)).size(), 1u) << "a last line without its line end still counts";
    EXPECT_EQ(ReadAll(good + good.left(60)).size(), 1u);
}

TEST(VestrelItem, ControlCharactersInNamesBecomeQuestionMarksAndEveryLineStaysOneLine)
{
    struct Case {
        const char* Name;
        QString Resource;
        QString Item;
    } cases[] = {
        {"CR LF forging a line", "\\a\r\n01.01.2026 00:00:00 N 1.2.3.4", "\\a??01.01.2026 00:00:00 N 1.2.3.4"},
        {"TAB and NUL", QStringLiteral("\\x\ty") + QChar(0) + "z", "\\x?y?z"},
        {"DEL and ESC", QStringLiteral("a\x7F\x1B[2Jb"), "a??[2Jb"},
        {"controls at the ends are trimmed", "\r\n\\end\t\n", "\\end"},
    };
    for (const Case& c : cases) {
        const auto item = TVestrelItem::Create(Record(1, 2, false, c.Resource));
        EXPECT_EQ(item->Resource, c.Item) << c.Name;
        const QByteArray line = Line(*item);
        ASSERT_EQ(line.size(), kEventLineLength) << c.Name;
        EXPECT_FALSE(line.left(kEventLineColumns).contains('\r')) << c.Name;
        EXPECT_FALSE(line.left(kEventLineColumns).contains('\n')) << c.Name;
        EXPECT_EQ(ReadAll(line).at(0)->Resource, c.Item) << c.Name;
    }

    // An item built by other means still writes one line.
    TVestrelItem raw;
    // Set directly, bypassing Create, so the sanitising must also happen in SaveToStream.
    raw.Resource = "x\r\ny";
    EXPECT_EQ(Line(raw).mid(64, 3), "x??");

    // A control byte inside a file's resource column reads as "?" too, so a filter log or
    // a save of that item writes one line.
    QByteArray damaged = LineWith(65, "a\rb");
    const auto read = ReadAll(damaged);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->Resource, "a?b");
}

TEST(VestrelItem, CharacterOutsideTheBasicPlaneIsOneQuestionMark)
{
    TVestrelItem item;
    const QString face = QString::fromUcs4(U"\U0001F600");
    // The emoji is a surrogate pair: two QChars for one character.
    ASSERT_EQ(face.size(), 2);
    item.Resource = "\\a" + face + "b";
    QByteArray line = Line(item);
    ASSERT_EQ(line.size(), kEventLineLength);
    // The pair takes one column and one '?', so 'b' follows directly and padding starts at the
    // fifth byte.
    EXPECT_EQ(line.mid(64, 5), "\\a?b ");

    // 49 letters and the face fill the 50 columns; the face counts as one character.
    item.Resource = QString(49, 'r') + face + "tail";
    line = Line(item);
    ASSERT_EQ(line.size(), kEventLineLength);
    // With 49 letters and one column for the pair, "tail" falls beyond the 50 columns, and the
    // line still ends in CR LF.
    EXPECT_EQ(line.mid(64, 50), QByteArray(49, 'r') + "?");
    EXPECT_EQ(line.right(2), "\r\n");

    // A lone half of a pair has no character of its own: one "?".
    item.Resource = QString(1, QChar(0xD800)) + "z";
    // An unpaired high surrogate also becomes one '?', and the 'z' after it is kept.
    EXPECT_EQ(Line(item).mid(64, 3), "?z ");
}

TEST(VestrelItem, LinesEndingInLfAloneReadLikeCrLf)
{
    QByteArray crlf, lf, mixed;
    for (int i = 0; i < 4; ++i) {
        const QByteArray line = LineWith(66, QByteArray::number(i));
        crlf += line;
        lf += line.left(kEventLineColumns) + "\n";
        // The mixed file alternates the two line ends: odd lines keep CR LF and even lines use LF
        // only.
        mixed += i % 2 ? line : line.left(kEventLineColumns) + "\n";
    }
    for (const QByteArray* file : {&crlf, &lf, &mixed}) {
        const auto items = ReadAll(*file);
        ASSERT_EQ(items.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(items[i]->Resource, "\\" + QString::number(i)) << "line " << i;
        // Whatever line end was read, a saved line always ends in CR LF.
        EXPECT_EQ(Line(*items[0]).right(2), "\r\n") << "written with CR LF";
    }
    // Dropping the final LF still yields all four items.
    EXPECT_EQ(ReadAll(lf.left(lf.size() - 1)).size(), 4u) << "a last line without its line end";
}

TEST(VestrelItem, ReadingAFileTellsHowManyEventsAndWhereItStopped)
{
    const QByteArray good = LineWith(1, "");
    const QByteArray badDay = LineWith(1, "32");
    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += i == 6 ? badDay : good;
    ASSERT_EQ(twenty.size(), 2320);
    QByteArray lf;
    for (int i = 1; i <= 5; ++i)
        lf += (i == 4 ? badDay : good).left(kEventLineColumns) + "\n";

    struct Case {
        const char* Name;
        QByteArray File;
        int Count;
        int StopLine;
    } cases[] = {
        {"empty file", QByteArray(), 0, 0},
        {"whole file", good + good, 2, 0},
        {"day 32 on line 6 of 20", twenty, 5, 6},
        {"LF lines, bad line 4", lf, 3, 4},
        {"blank line after the last event", good + good + "\r\n", 2, 0},
        {"line cut short", good + good.left(60), 1, 2},
        {"text of another kind", "[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=\"b\"\r\n", 0, 1},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(c.File);
        buffer.open(QIODevice::ReadOnly);
        std::vector<std::unique_ptr<TVestrelItem>> items;
        const TEventFileRead read = ReadEventLines(buffer, items);
        EXPECT_EQ(read.Count, c.Count) << c.Name;
        EXPECT_EQ(int(items.size()), c.Count) << c.Name;
        EXPECT_EQ(read.StopLine, c.StopLine) << c.Name;
        EXPECT_EQ(read.Complete(), c.StopLine == 0) << c.Name;
    }
}

TEST(VestrelItem, SaveToAFileIsOneWriteAndAFullStreamRaises)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    TVestrelItem item;
    item.SaveToStream(file);
    item.SaveToStream(file);
    file.flush();
    // Two saves of 116 bytes each make 232.
    EXPECT_EQ(file.size(), 232);

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Writing to a stream opened read-only throws EStreamError rather than failing silently.
    EXPECT_THROW(item.SaveToStream(readOnly), EStreamError);
}

TEST(VestrelItem, SameAsIsTheDuplicateRule)
{
    TVestrelItem a;
    a.Time = At(2026, 1, 1, 12, 0, 0);
    a.SourceIP = 1;
    a.DestIP = 2;
    a.Action = TItemAction::Open;
    a.Resource = "\\Docs\\Файл.txt";

    struct Case {
        const char* Name;
        std::function<void(TVestrelItem&)> Change;
        bool UseTime;
        bool Same;
    } cases[] = {
        {"identical", [](TVestrelItem&) {}, true, true},
        {"1.49 s later", [](TVestrelItem& b) { b.Time += 1.49 / 86400; }, true, true},
        {"1.49 s earlier", [](TVestrelItem& b) { b.Time -= 1.49 / 86400; }, true, true},
        {"1.5 s later", [](TVestrelItem& b) { b.Time += 1.5 / 86400; }, true, false},
        {"an hour later without time", [](TVestrelItem& b) { b.Time += 1.0 / 24; }, false, true},
        {"resource in other case", [](TVestrelItem& b) { b.Resource = "\\DOCS\\ФАЙЛ.TXT"; }, true, true},
        {"other resource", [](TVestrelItem& b) { b.Resource = "\\Docs\\other"; }, true, false},
        {"other names and MACs", [](TVestrelItem& b) { b.SourceName = "PC"; b.DestMAC = {1, 2, 3, 4, 5, 6}; }, true, true},
        {"failed", [](TVestrelItem& b) { b.Failed = true; }, true, false},
        {"other source", [](TVestrelItem& b) { b.SourceIP = 3; }, true, false},
        {"other destination", [](TVestrelItem& b) { b.DestIP = 3; }, true, false},
        {"other action", [](TVestrelItem& b) { b.Action = TItemAction::Delete; }, true, false},
    };
    for (const Case& c : cases) {
        TVestrelItem b = a;
        c.Change(b);
        EXPECT_EQ(a.SameAs(b, c.UseTime), c.Same) << c.Name;
    }
}

// A line that is not an event and the end of a file are ordinary ends of reading: no
// exception is raised for them, so the crash log stays as it was.
TEST(VestrelItem, ReadingToABadLineOrTheEndRaisesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList saved = CrashLogFiles();
    // The crash log is pointed into a temporary directory, and the previous file list is restored
    // afterwards.
    SetCrashLogFiles({dir.filePath("Vestrel.log")});
    StartExceptionTracking();
    // Without the throw hook, an exception would leave no log, and the final check would prove
    // nothing.
    ASSERT_TRUE(ThrowHookPresent());
    const QByteArray good = LineWith(1, "");
    // A bad source address, a bad destination address, a line cut short and a plain end of data:
    // each leaves one good item before reading stops.
    const std::size_t counts[] = {ReadAll(good + LineWith(23, "999.1.1.1") + good).size(),
        ReadAll(good + LineWith(39, "1.2.3.x  ")).size(), ReadAll(good + good.left(50)).size(), ReadAll(good).size()};
    StopExceptionTracking();
    SetCrashLogFiles(saved);
    for (std::size_t count : counts)
        EXPECT_EQ(count, 1u);
    // No log file means no exception was thrown by any of these reads.
    EXPECT_FALSE(QFile::exists(dir.filePath("Vestrel.log")));
}

} // namespace
