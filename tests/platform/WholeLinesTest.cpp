// What a log opened for appending cuts off its end: part of a line only, never text that
// cannot be one of its lines.
#include "platform/linux_WholeLines.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr long kLine = 10;  // "123456789\n"

TEST(WholeLinesTest, OnlyATailShorterThanALineIsCutOff)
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
        {"a file that is one fragment", "12345", ""},
        {"a longer text without a line end", "123456789012345", "123456789012345"},
        {"a longer tail after the last line end", line + "123456789012", line + "123456789012"},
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
        EXPECT_EQ(CutTrailingFragment(fd, kLine), 0);
        ::close(fd);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.After);
    }
    // Devices are left alone.
    const int null = ::open("/dev/null", O_RDWR | O_APPEND);
    ASSERT_GE(null, 0);
    EXPECT_EQ(CutTrailingFragment(null, kLine), 0);
    ::close(null);
}

} // namespace
