/*
 * Converts between calendar parts and TDateTime, reads the local clock, and writes and reads the
 * fixed "dd.mm.yyyy hh:nn:ss" text. Encoding checks each part, counts days with DaysFromCivil and
 * subtracts kEpochShift to move the day zero to 30 December 1899. Decoding splits off the whole
 * days and the rounded milliseconds and reverses the count with CivilFromDays. Now and
 * TryParseLogDateTime both end in the same encoder, so they share its range rules.
 */
#include "platform/DateTime.h"

#include "platform/Errors.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace {

constexpr long long kMsPerDay = 86400000LL;

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counts March as the first month so a leap day falls at the end of the counted year; January
    // 2000 is treated as month 11 of 1999.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 30 December 1899 counted from 1 January 1970.
const long long kEpochShift = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void TwoDigits(int value, char* out)
{
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

} // namespace

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& result)
{
    // Years run from 1 to 9999 only, and seconds stop at 59, so a leap second is refused.
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1
        || p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0
        || p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.MilliSecond < 0 || p.MilliSecond > 999)
        return false;
    // kEpochShift is -25569, so 1 January 1970 encodes as 25569.
    const double date = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - kEpochShift);
    const double time = ((p.Hour * 3600 + p.Minute * 60 + p.Second) * 1000.0 + p.MilliSecond) / kMsPerDay;
    // Before the epoch the day count is negative while the time of day still counts up.
    result = date < 0 ? date - time : date + time;
    return true;
}

TDateTime EncodeDateTime(const TDateTimeParts& parts)
{
    TDateTime result = 0;
    if (!TryEncodeDateTime(parts, result))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    TDateTimeParts parts;
    // Beyond about 3 million days, and for NaN or infinity, the default parts (30 December 1899,
    // 00:00) come back.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return parts;
    long long days = static_cast<long long>(std::trunc(value));
    // trunc rounds toward zero and the fraction is taken as a magnitude, so -1.25 gives days -1
    // and 21600000 ms, which is 06:00.
    long long ms = std::llround(std::fabs(value - static_cast<double>(days)) * kMsPerDay);
    // For example, 0.9999999999 rounds to 86400000 ms and becomes 31 December 1899 at
    // 00:00:00.000.
    if (ms >= kMsPerDay) { // rounding reached midnight
        ms -= kMsPerDay;
        // A negative value moves one day further back; -1.9999999999 becomes -2, which is 28
        // December 00:00.
        days += value < 0 ? -1 : 1;
    }
    CivilFromDays(days + kEpochShift, parts.Year, parts.Month, parts.Day);
    parts.Hour = static_cast<int>(ms / 3600000);
    parts.Minute = static_cast<int>(ms / 60000 % 60);
    parts.Second = static_cast<int>(ms / 1000 % 60);
    parts.MilliSecond = static_cast<int>(ms % 1000);
    return parts;
}

TDateTime Now()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    tm local {};
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    // localtime_r may report second 60 during a leap second; it is clamped because the encoder
    // would throw on it.
    TDateTimeParts parts {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59),
                          static_cast<int>(tv.tv_usec / 1000)};
    return EncodeDateTime(parts);
}

void FormatLogDateTime(TDateTime value, char* out)
{
    const TDateTimeParts p = DecodeDateTime(value);
    TwoDigits(p.Day, out);
    out[2] = '.';
    TwoDigits(p.Month, out + 3);
    out[5] = '.';
    TwoDigits(p.Year / 100, out + 6);
    TwoDigits(p.Year % 100, out + 8);
    out[10] = ' ';
    TwoDigits(p.Hour, out + 11);
    out[13] = ':';
    TwoDigits(p.Minute, out + 14);
    out[16] = ':';
    TwoDigits(p.Second, out + 17);
}

QString FormatLogDateTime(TDateTime value)
{
    // Exactly 19 characters with no terminator, matching what the char* overload writes.
    char text[19];
    FormatLogDateTime(value, text);
    return QString::fromLatin1(text, 19);
}

bool TryParseLogDateTime(const char* text, int length, TDateTime& result)
{
    int pos = 0;
    auto skipBlanks = [&] {
        while (pos < length && text[pos] == ' ')
            ++pos;
    };
    auto number = [&](int maxDigits, int& value) {
        int digits = 0;
        value = 0;
        while (pos < length && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos++] - '0');
            ++digits;
        }
        return digits > 0;
    };
    auto expect = [&](char ch) {
        if (pos >= length || text[pos] != ch)
            return false;
        ++pos;
        return true;
    };

    TDateTimeParts p;
    p.MilliSecond = 0;
    skipBlanks();
    // Day and month take one or two digits, so "1.2.2024" is accepted. The year takes up to four
    // digits.
    if (!number(2, p.Day) || !expect('.') || !number(2, p.Month) || !expect('.') || !number(4, p.Year))
        return false;
    const int beforeBlanks = pos;
    skipBlanks();
    // At least one blank must separate the date from the time.
    if (pos == beforeBlanks)
        return false;
    if (!number(2, p.Hour) || !expect(':') || !number(2, p.Minute))
        return false;
    p.Second = 0;
    // Seconds are optional and stay 0 when absent.
    if (pos < length && text[pos] == ':') {
        ++pos;
        if (!number(2, p.Second))
            return false;
    }
    skipBlanks();
    if (pos != length)
        return false;
    // Range checks, such as refusing 31.02, are left to the encoder.
    return TryEncodeDateTime(p, result);
}
