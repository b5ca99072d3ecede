#pragma once
// Event times: local date and time as a count of days since 30 December 1899, the
// fraction being the time of day. Files, comparisons and conditions all use this value.
#include <QString>

using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

constexpr double kSecondsPerDay = 86400.0;

// Raises EConvertError when a part is out of range.
TDateTime EncodeDateTime(const TDateTimeParts& parts);
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& result);
TDateTimeParts DecodeDateTime(TDateTime value);

// The local wall-clock time now.
TDateTime Now();

// "dd.mm.yyyy hh:nn:ss", whatever the user's locale.
QString FormatLogDateTime(TDateTime value);
// Writes the same 19 characters into out (no terminator).
void FormatLogDateTime(TDateTime value, char* out);
// Reads "dd.mm.yyyy hh:nn:ss" (blanks allowed around it); false when the text is not
// such a date and time.
bool TryParseLogDateTime(const char* text, int length, TDateTime& result);
