// What a log opened for appending cuts off its end: a fragment of one of its lines after
// whole lines of it, never bytes of any other file.
#include "platform/linux_WholeLines.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A log of lines like "12345678\r\n": eight digits, then CR LF.
bool Digits(const char* bytes, long size)
{
    return std::all_of(bytes, bytes + size, [](char ch) { return ch >= '0' && ch <= '9'; });
}
const TFixedLines kDigitLines {10, [](const char* line) { return Digits(line, 8); },
    [](const char* part, long size) { return Digits(part, std::min(size, 8L)) && (size < 9 || part[8] == '\r'); }};

// Shapes a file can have when a log is pointed at it: only a fragment of a line that follows
// whole lines of the log is cut; every byte of any other file stays.
TEST(WholeLinesTest, OnlyAFragmentAfterWholeLinesOfTheLogIsCutOff)
{
    const QByteArray line = "12345678\r\n";
    struct TCase {
        const char* Name;
        QByteArray Before;
        QByteArray After;
    };
    const TCase cases[] = {
        {"empty", "", ""},
        {"whole lines", line + line, line + line},
        {"a fragment after whole lines", line + line + "1234", line + line},
        {"a fragment ending in CR", line + "12345678\r", line},
        {"a fragment after more lines than are looked at", line.repeated(100) + "123", line.repeated(100)},
        {"a short file without a line end", "12345", "12345"},
        {"a short text without a line end", "milk", "milk"},
        {"a text without a final line end", "Shopping list\nmilk\nbread, eggs and the rest",
            "Shopping list\nmilk\nbread, eggs and the rest"},
        {"a text with a final line end", "Shopping list\nmilk\nbread\n", "Shopping list\nmilk\nbread\n"},
        {"a longer text without a line end", "123456789012345", "123456789012345"},
        {"a longer tail after the last line end", line + "123456789012", line + "123456789012"},
        {"CR LF lines of another length", "1234\r\n1234\r\n1234\r\n", "1234\r\n1234\r\n1234\r\n"},
        {"CR LF lines of another length, then digits", "12\r\n12345678\r\n1234", "12\r\n12345678\r\n1234"},
        {"a line of text among the lines", line + "abcdefgh\r\n" + line + "12", line + "abcdefgh\r\n" + line + "12"},
        {"lines that are not the log's", "abcdefgh\r\nabcdefgh\r\n12", "abcdefgh\r\nabcdefgh\r\n12"},
        {"a tail that cannot begin a line", line + line + "12ab", line + line + "12ab"},
        {"a tail with a line end in it", line + "1\n2", line + "1\n2"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = dir.filePath("log");
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.Before);
        }
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_APPEND);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CutTrailingFragment(fd, kDigitLines), 0);
        ::close(fd);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.After);
    }
    // Devices are left alone.
    const int null = ::open("/dev/null", O_RDWR | O_APPEND);
    ASSERT_GE(null, 0);
    EXPECT_EQ(CutTrailingFragment(null, kDigitLines), 0);
    ::close(null);
}

} // namespace
