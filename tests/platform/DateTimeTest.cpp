/*
 * Checks the TDateTime day-count conversions: encoding and decoding calendar parts, rejecting
 * impossible parts, the fixed-width log text in both directions, and the local clock. At() is the
 * shorthand that builds most expected values, so every case depends on EncodeDateTime being right
 * for its parts.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

TEST(DateTime, CountsDaysFromTheEndOf1899)
{
    // The value counts days from 30 December 1899. For 2000-01-01: 1900-01-01 is 2, and the
    // century adds 36500 days plus 24 leap days from 1904 to 1996, giving 36526.
    EXPECT_DOUBLE_EQ(At(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(At(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(At(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(At(2000, 1, 1, 12), 36526.5);
    // The day is -1 and the six hours are 0.25, taken away from zero: -1 - 0.25 rather than -1 +
    // 0.25 = -0.75.
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25); // before the epoch the time still counts up
}

TEST(DateTime, DecodeInvertsEncode)
{
    // The samples cover a leap day, the last millisecond of a day, a day before the epoch, and
    // both ends of the year range.
    const TDateTimeParts samples[] = {
        {2026, 12, 12, 13, 24, 42, 5}, {2000, 2, 29, 23, 59, 59, 999}, {1899, 12, 29, 6, 0, 0, 0},
        {1, 1, 1, 0, 0, 0, 0},         {9999, 12, 31, 23, 59, 59, 0},  {1970, 1, 1, 0, 0, 0, 1},
    };
    for (const TDateTimeParts& p : samples) {
        const TDateTimeParts back = DecodeDateTime(EncodeDateTime(p));
        EXPECT_EQ(std::tie(back.Year, back.Month, back.Day, back.Hour, back.Minute, back.Second, back.MilliSecond),
                  std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond));
    }
}

TEST(DateTime, RejectsPartsOutOfRange)
{
    TDateTime value = 0;
    EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29}, value));
    EXPECT_FALSE(TryEncodeDateTime({2024, 13, 1}, value));
    EXPECT_FALSE(TryEncodeDateTime({2024, 1, 1, 24}, value));
    // Year 0 is refused, so year 1 is the lowest year that can be encoded.
    EXPECT_FALSE(TryEncodeDateTime({0, 1, 1}, value));
    EXPECT_TRUE(TryEncodeDateTime({2024, 2, 29}, value));
}

TEST(DateTime, LogTextIsFixedWhateverTheValue)
{
    EXPECT_EQ(FormatLogDateTime(At(2026, 3, 7, 4, 5, 6, 999)), "07.03.2026 04:05:06");
    EXPECT_EQ(FormatLogDateTime(At(2026, 12, 31, 23, 59, 59, 999)), "31.12.2026 23:59:59");
    EXPECT_EQ(FormatLogDateTime(At(1, 1, 1)), "01.01.0001 00:00:00");
    // Even a value that is not a number formats to the full 19 characters, so the fields of a log
    // record stay in line.
    EXPECT_EQ(FormatLogDateTime(NAN).size(), 19);
}

TEST(DateTime, ParsesLogText)
{
    struct Case {
        const char* Text;
        bool Ok;
        TDateTime Value;
    } cases[] = {
        {"07.03.2026 04:05:06", true, At(2026, 3, 7, 4, 5, 6)},
        {"7.3.2026 4:05:06   ", true, At(2026, 3, 7, 4, 5, 6)},
        {"07.03.2026 04:05   ", true, At(2026, 3, 7, 4, 5)},
        {"29.02.2023 00:00:00", false, 0},
        {"07.03.2026 24:00:00", false, 0},
        {"07.03.2026 04:60:00", false, 0},
        {"07-03-2026 04:05:06", false, 0},
        {"07.03.202604:05:06 ", false, 0},
        {"07.03.2026 04:05:0x", false, 0},
        {"                   ", false, 0},
        {"2026.03.07 04:05:06", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime value = -1;
        // Every text is exactly 19 characters long. Short forms such as single-digit fields or a
        // missing seconds field are padded with trailing spaces. A missing separator, a stray
        // character or year-first order is refused.
        EXPECT_EQ(TryParseLogDateTime(c.Text, 19, value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(DateTime, NowIsTheLocalWallClock)
{
    const TDateTime now = Now();
    const TDateTimeParts p = DecodeDateTime(now);
    const time_t t = time(nullptr);
    tm local {};
    localtime_r(&t, &local);
    EXPECT_EQ(p.Year, local.tm_year + 1900);
    EXPECT_EQ(p.Month, local.tm_mon + 1);
    // A tolerance of one minute allows for the clock passing a minute boundary between Now() and
    // time().
    EXPECT_NEAR(p.Hour * 60 + p.Minute, local.tm_hour * 60 + local.tm_min, 1);
}

} // namespace
