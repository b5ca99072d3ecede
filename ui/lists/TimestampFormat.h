#pragma once
// The timestamp column's text from the locale's short date and long time formats. The
// formats are read once into a list of pieces, so a painted cell only writes its digits;
// the text is the one Qt's own date and time formatting gives for the same formats.
#include "platform/DateTime.h"
#include "ui/lists/uColumnsForm.h"

#include <QString>

#include <vector>

class QLocale;

class TTimestampFormat {
public:
    TTimestampFormat(const QString& dateFormat, const QString& timeFormat);
    // The locale's short date and its long time without the zone name, which the Windows
    // form never shows.
    static TTimestampFormat OfLocale(const QLocale& locale);

    // Date and time, the date alone or the time alone, as the set's Date and Time bits say;
    // with both, a time of exactly midnight shows the date alone.
    QString Text(TDateTime time, TColumnSet columns) const;
    // The same text through Qt's date and time formatting, field by field each time.
    QString TextByQt(TDateTime time, TColumnSet columns) const;

private:
    enum class TKind : std::uint8_t {
        Literal, Year4, Year2, Month, Month2, MonthName, Day, Day2, DayName,
        Hour, Hour2, Hour24, Hour24Padded, Minute, Minute2, Second, Second2, MilliSeconds, MilliSecondsTrimmed, AmPm
    };
    struct TPiece {
        TKind Kind = TKind::Literal;
        QString Text;    // the literal, or the AM text
        QString PmText;
        std::vector<QString> Names;  // of the months from January, or the days from Monday
    };
    struct TPieces {
        std::vector<TPiece> List;
        bool Complete = true;  // false: a field only Qt writes (the zone): Qt formats it
        bool TwelveHour = false;
        qsizetype MaxLength = 0;  // of a written text
    };

    static TPieces Parse(const QString& format, bool date);
    static char16_t* Write(const TPieces& pieces, const TDateTimeParts& p, char16_t* out);

    QString FDateFormat, FTimeFormat;
    TPieces FDate, FTime;
};
