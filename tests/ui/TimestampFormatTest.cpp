/*
 * Checks that TTimestampFormat's own Text writes the same string as TextByQt, which formats
 * through Qt, for every case here. ExpectSameTexts runs one format over fourteen calendar times,
 * five out-of-range or NaN values and five column sets. The tests feed it the formats of twenty
 * named locales plus the system one, and hand-written date and time patterns that cover each field
 * form and quoting case. KnownTexts then pins exact strings, so a wrong text that both paths
 * agreed on would still fail.
 */
#include "ui/lists/TimestampFormat.h"
#include "ui/lists/uItemsView.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Times chosen for their edges: the widest digits, midnight with and without a fraction, noon for
// the AM/PM switch, one-digit fields, century turns, and years 1 and 9999.
const TDateTimeParts kTimes[] = {
    {2026, 12, 28, 23, 58, 58, 0},  // the widest
    {2026, 3, 4, 0, 0, 0, 0},       // midnight
    {2026, 3, 4, 0, 0, 0, 500},     // midnight and a half second
    {2026, 3, 4, 0, 0, 1, 0},
    {2026, 3, 4, 12, 0, 0, 0},      // noon
    {2026, 3, 4, 12, 30, 5, 20},
    {2026, 1, 2, 1, 2, 3, 4},       // single digits everywhere
    {2026, 11, 9, 13, 0, 1, 200},
    {1999, 12, 31, 23, 59, 59, 999},  // year boundaries
    {2000, 1, 1, 0, 0, 0, 1},
    {2100, 2, 28, 11, 59, 59, 10},
    {1, 1, 1, 9, 5, 0, 100},
    {9999, 12, 31, 23, 59, 59, 990},
    {1899, 12, 30, 0, 0, 0, 0},     // the zero of the stored times
};

// Column sets tried for each time; KnownTexts shows that 1 writes the date alone, 2 the time alone
// and 3 both.
const TColumnSet kModes[] = {3, 1, 2, 0, kDefaultColumnSet};

void ExpectSameTexts(const TTimestampFormat& format, const std::string& name)
{
    for (const TDateTimeParts& p : kTimes) {
        // Each case is encoded to the stored form once and compared under every column set, so a
        // failure message names the date parts and the set.
        const TDateTime t = EncodeDateTime(p);
        for (TColumnSet mode : kModes)
            EXPECT_EQ(format.Text(t, mode), format.TextByQt(t, mode))
                << name << ' ' << p.Year << '-' << p.Month << '-' << p.Day << ' ' << p.Hour << ':' << p.Minute << ':'
                << p.Second << '.' << p.MilliSecond << " mode " << int(mode);
    }
    // Times that no date of Qt's calendar holds, and garbage, come out as Qt writes them.
    for (TDateTime t : {-700000.0, -693594.0, 2958466.5, 3.5e6, std::numeric_limits<double>::quiet_NaN()})
        for (TColumnSet mode : kModes)
            EXPECT_EQ(format.Text(t, mode), format.TextByQt(t, mode)) << name << ' ' << t << " mode " << int(mode);
}

} // namespace

TEST(TimestampFormatTest, LocaleFormatsWriteWhatQtWrites)
{
    const char* locales[] = {"C", "ru_RU", "en_US", "de_DE", "en_GB", "fr_FR", "ja_JP", "ko_KR", "zh_CN",
        "ar_EG", "fa_IR", "hi_IN", "bg_BG", "sq_AL", "fi_FI", "he_IL", "th_TH", "es_US", "pt_BR", "uk_UA"};
    for (const char* name : locales) {
        const QLocale locale(QString::fromLatin1(name));
        ExpectSameTexts(TTimestampFormat::OfLocale(locale), name);
    }
    // The system locale is whatever the test machine runs under, so this case differs between
    // machines but must still agree.
    ExpectSameTexts(TTimestampFormat::OfLocale(QLocale::system()), "system");
}

TEST(TimestampFormatTest, EveryFieldFormWritesWhatQtWrites)
{
    // Pairs of date and time patterns: doubled quotes, a quote left open, the z and zzz
    // millisecond forms, each AP case, a zone field, time letters inside a date pattern, and each
    // pattern left empty.
    const std::pair<const char*, const char*> formats[] = {
        {"dd.MM.yyyy", "HH:mm:ss"},
        {"M/d/yy", "h:mm:ss AP"},
        {"d-M-y", "h:m:s ap"},
        {"yyyyy yyy", "hh:mm:ss.zzz Ap"},
        {"'Day' d 'of' MM, yyyy", "H.mm.ss.z aP"},
        {"''dd''.MM", "hh 'o''clock' zz"},
        {"'it''s' d", "'unclosed h"},
        {"d MMM yyyy", "h:mm:ss a"},
        {"dddd, d MMMM", "H:mm:ss A t"},  // the zone: Qt writes it
        {"ddd dd MMM", "HH:mm:ss"},
        {"hh:mm dd", "yyyy h:mm"},         // time fields in a date are letters, and the other way
        {"", "HH:mm"},
        {"dd.MM", ""},
    };
    for (const auto& [date, time] : formats)
        ExpectSameTexts(TTimestampFormat(QString::fromUtf8(date), QString::fromUtf8(time)),
            std::string(date) + " | " + time);
}

TEST(TimestampFormatTest, KnownTexts)
{
    const TDateTime evening = EncodeDateTime({2026, 12, 28, 23, 58, 58, 0});
    const TDateTime morning = EncodeDateTime({2026, 1, 2, 1, 2, 3, 4});
    const TDateTime midnight = EncodeDateTime({2026, 1, 2, 0, 0, 0, 0});
    const TTimestampFormat ru = TTimestampFormat::OfLocale(QLocale(QStringLiteral("ru_RU")));
    const TTimestampFormat us = TTimestampFormat::OfLocale(QLocale(QStringLiteral("en_US")));
    // With column set 3, a time of exactly midnight drops its time part, as the midnight line
    // shows, while set 2 still writes 00:00:00.
    EXPECT_EQ(ru.Text(evening, 3), "28.12.2026 23:58:58");
    EXPECT_EQ(ru.Text(morning, 3), "02.01.2026 01:02:03");
    EXPECT_EQ(ru.Text(midnight, 3), "02.01.2026");
    EXPECT_EQ(ru.Text(midnight, 2), "00:00:00");
    EXPECT_EQ(ru.Text(morning, 1), "02.01.2026");
    // en_US writes a two-digit year and a 12-hour clock; its midnight reads 12:00:00 AM.
    EXPECT_EQ(us.Text(evening, 3), "12/28/26 11:58:58 PM");
    EXPECT_EQ(us.Text(midnight, 2), "12:00:00 AM");
    EXPECT_EQ(TTimestampFormat::OfLocale(QLocale::c()).Text(evening, 3), "28 Dec 2026 23:58:58");
    EXPECT_EQ(TTimestampFormat(QStringLiteral("dddd d MMMM"), QString()).Text(morning, 1), "Friday 2 January");
    const TTimestampFormat millis(QStringLiteral("yyyy"), QStringLiteral("ss.z|ss.zzz"));
    // z drops trailing zeros of the milliseconds and zzz pads them to three digits: 200 gives 2
    // and 200, 20 gives 02 and 020, 0 gives 0 and 000.
    EXPECT_EQ(millis.Text(EncodeDateTime({2026, 1, 2, 1, 2, 3, 200}), 2), "03.2|03.200");
    EXPECT_EQ(millis.Text(EncodeDateTime({2026, 1, 2, 1, 2, 3, 20}), 2), "03.02|03.020");
    EXPECT_EQ(millis.Text(EncodeDateTime({2026, 1, 2, 1, 2, 3, 0}), 2), "03.0|03.000");
    // The list's own column follows the user's locale through the same formats.
    EXPECT_EQ(TimestampText(evening, 3), UserTimestampFormat().TextByQt(evening, 3));
}
