/*
 * Turns a stored date-time into the timestamp column's text without asking Qt for each cell. The
 * constructor parses the date and time format strings once into pieces: literals, numeric fields,
 * name tables and AM/PM texts, each with a bound on its written length. Text decodes the time and
 * picks the halves to show from the column set. It then writes the pieces into one string sized
 * from those bounds. A 't' in the format, or a year outside 1..9999, sends the time to TextByQt,
 * which formats through QDate and QTime.
 */
#include "ui/lists/TimestampFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cstring>

namespace {

// Tests the date bit of the column set; WithTime tests the time bit.
bool WithDate(TColumnSet columns) { return (columns >> kColumnDate) & 1u; }
bool WithTime(TColumnSet columns) { return (columns >> kColumnTime) & 1u; }

// Length of the run of equal characters starting at i, at least 1: in "yyyy-MM", i = 0 gives 4.
qsizetype RepeatCount(const QString& format, qsizetype i)
{
    qsizetype j = i + 1;
    while (j < format.size() && format.at(j) == format.at(i))
        ++j;
    return j - i;
}

// A quoted run as Qt reads it: '' is a quote, inside quotes or out.
QString ReadQuoted(const QString& format, qsizetype& i)
{
    // i enters at the opening quote and leaves past the closing one. A lone quote at the end gives
    // an empty text.
    ++i;
    if (i == format.size())
        return QString();
    // "''" outside a quoted run is one quote character.
    if (format.at(i) == u'\'') {
        ++i;
        return QStringLiteral("'");
    }
    QString result;
    while (i < format.size()) {
        if (format.at(i) == u'\'') {
            // Inside the run a doubled quote adds one quote and a single quote ends the run:
            // "'o''clock'" reads as "o'clock".
            if (i + 1 < format.size() && format.at(i + 1) == u'\'') {
                result.append(u'\'');
                i += 2;
            } else {
                break;
            }
        } else {
            result.append(format.at(i++));
        }
    }
    // An unclosed run reads to the end of the format.
    if (i < format.size())
        ++i;
    return result;
}

// Quoted text is skipped, so "h 'am'" has no AM/PM field.
bool ContainsAmPm(const QString& format)
{
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) == u'\'') {
            ReadQuoted(format, i);
            continue;
        }
        if (format.at(i).toLower() == u'a')
            return true;
        ++i;
    }
    return false;
}

// Writes value with at least width digits at out; returns the end.
char16_t* Digits(char16_t* out, int value, int width)
{
    // Digits are gathered least significant first, then written after the padding zeros. The
    // do-while writes "0" for zero. Value 7 with width 2 gives "07", and a value wider than width
    // is written whole.
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int pad = width - n; pad > 0; --pad)
        *out++ = u'0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char16_t* Append(char16_t* out, const QString& text)
{
    // Copies UTF-16 units with no terminator; the caller's buffer must have room.
    std::memcpy(out, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    return out + text.size();
}

} // namespace

// The format strings are kept for TextByQt; each one is parsed once here.
TTimestampFormat::TTimestampFormat(const QString& dateFormat, const QString& timeFormat)
    : FDateFormat(dateFormat), FTimeFormat(timeFormat), FDate(Parse(dateFormat, true)), FTime(Parse(timeFormat, false))
{
}

TTimestampFormat TTimestampFormat::OfLocale(const QLocale& locale)
{
    QString time = locale.timeFormat(QLocale::LongFormat);
    // Every 't' is removed, so the parsed time pieces stay Complete and Text can write them
    // itself.
    time.remove(QLatin1Char('t'));
    return TTimestampFormat(locale.dateFormat(QLocale::ShortFormat), time.trimmed());
}

// The fields as QDate::toString and QTime::toString read them (the C locale's digits and
// AM/PM texts): a date format writes no time fields and a time format no date fields.
TTimestampFormat::TPieces TTimestampFormat::Parse(const QString& format, bool date)
{
    TPieces pieces;
    // Twelve-hour only for a time format with an 'a' or 'A' outside quotes.
    pieces.TwelveHour = !date && ContainsAmPm(format);
    auto literal = [&](const QString& text) {
        if (text.isEmpty())
            return;
        // Adjacent literals merge into one piece, so Write appends them in one copy.
        if (!pieces.List.empty() && pieces.List.back().Kind == TKind::Literal)
            pieces.List.back().Text += text;
        else
            pieces.List.push_back(TPiece {TKind::Literal, text, {}, {}});
    };
    auto field = [&](TKind kind) { pieces.List.push_back(TPiece {kind, {}, {}, {}}); };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            literal(ReadQuoted(format, i));
            continue;
        }
        // Each case below cuts repeat to what it consumes, and i moves on by that much; "yyyyy"
        // gives Year4, then a literal 'y'.
        qsizetype repeat = RepeatCount(format, i);
        bool used = false;
        if (date) {
            switch (c.unicode()) {
            case 'y':
                used = true;
                // "yyy" gives Year2 and leaves one 'y', which becomes the letter itself.
                if (repeat >= 4) {
                    repeat = 4;
                    field(TKind::Year4);
                } else if (repeat >= 2) {
                    repeat = 2;
                    field(TKind::Year2);
                } else {
                    repeat = 1;
                    literal(QString(c));
                }
                break;
            case 'M':
            case 'd':
                used = true;
                // Runs longer than four start a new field after four: "MMMMM" gives MonthName,
                // then Month.
                repeat = std::min<qsizetype>(repeat, 4);
                if (repeat <= 2) {
                    field(c == u'M' ? (repeat == 1 ? TKind::Month : TKind::Month2) : (repeat == 1 ? TKind::Day : TKind::Day2));
                } else {
                    // The names as Qt writes them, asked for once: months of a leap year,
                    // and the days of a week that starts on a Monday (1 January 2001).
                    TPiece names {c == u'M' ? TKind::MonthName : TKind::DayName, {}, {}, {}};
                    const QString one(repeat, c);
                    for (int n = 1; n <= (c == u'M' ? 12 : 7); ++n)
                        names.Names.push_back(c == u'M' ? QDate(2000, n, 1).toString(one) : QDate(2001, 1, n).toString(one));
                    pieces.List.push_back(std::move(names));
                }
                break;
            default: break;
            }
        } else {
            switch (c.unicode()) {
            case 'h':
            case 'H':
                used = true;
                // "hhh" gives Hour2, then Hour.
                repeat = std::min<qsizetype>(repeat, 2);
                // 'h' follows AM/PM when the format shows it; 'H' never does.
                if (c == u'h')
                    field(repeat == 1 ? TKind::Hour : TKind::Hour2);
                else
                    field(repeat == 1 ? TKind::Hour24 : TKind::Hour24Padded);
                break;
            case 'm':
                used = true;
                repeat = std::min<qsizetype>(repeat, 2);
                field(repeat == 1 ? TKind::Minute : TKind::Minute2);
                break;
            case 's':
                used = true;
                repeat = std::min<qsizetype>(repeat, 2);
                field(repeat == 1 ? TKind::Second : TKind::Second2);
                break;
            case 'A':
            case 'a': {
                used = true;
                repeat = 1;
                // "a" or "ap" (any case of the p) forms one AM/PM piece.
                if (i + 1 < format.size() && format.at(i + 1).toLower() == u'p')
                    ++repeat;
                QString am = QLocale::c().amText(), pm = QLocale::c().pmText();
                // "A" or "AP" gives upper case and "a" or "ap" lower case. Mixed runs such as "Ap"
                // keep the C locale's texts as they are.
                if (c == u'A' && (repeat == 1 || format.at(i + 1) == u'P')) {
                    am = am.toUpper();
                    pm = pm.toUpper();
                } else if (c == u'a' && (repeat == 1 || format.at(i + 1) == u'p')) {
                    am = am.toLower();
                    pm = pm.toLower();
                }
                pieces.List.push_back(TPiece {TKind::AmPm, am, pm, {}});
                break;
            }
            case 'z':
                used = true;
                // Three or more use three digits; one or two take one 'z' each, so "zz" writes two
                // trimmed fields.
                repeat = repeat >= 3 ? 3 : 1;
                field(repeat == 3 ? TKind::MilliSeconds : TKind::MilliSecondsTrimmed);
                break;
            case 't':
                used = true;
                repeat = 1;
                // Incomplete pieces make Text hand such times to TextByQt.
                pieces.Complete = false;  // the zone's name
                break;
            default: break;
            }
        }
        if (!used)
            literal(QString(repeat, c));
        i += repeat;
    }
    for (const TPiece& piece : pieces.List) {
        // Each piece is allowed at least four units, or its longest text or name. "HH:mm"
        // therefore allows 4 + 4 + 4 = 12.
        qsizetype longest = std::max<qsizetype>({4, piece.Text.size(), piece.PmText.size()});
        for (const QString& name : piece.Names)
            longest = std::max(longest, name.size());
        pieces.MaxLength += longest;
    }
    return pieces;
}

char16_t* TTimestampFormat::Write(const TPieces& pieces, const TDateTimeParts& p, char16_t* out)
{
    int hour = p.Hour;
    // 13..23 become 1..11, 0 becomes 12 and 12 stays 12: 15 is written as 3.
    if (pieces.TwelveHour) {
        if (hour > 12)
            hour -= 12;
        else if (hour == 0)
            hour = 12;
    }
    for (const TPiece& piece : pieces.List) {
        switch (piece.Kind) {
        case TKind::Literal: out = Append(out, piece.Text); break;
        case TKind::Year4: out = Digits(out, p.Year, 4); break;
        case TKind::Year2: out = Digits(out, p.Year % 100, 2); break;
        case TKind::Month: out = Digits(out, p.Month, 1); break;
        case TKind::Month2: out = Digits(out, p.Month, 2); break;
        // Month 1..12 indexes the names 0..11.
        case TKind::MonthName: out = Append(out, piece.Names[std::size_t(p.Month - 1)]); break;
        case TKind::Day: out = Digits(out, p.Day, 1); break;
        case TKind::Day2: out = Digits(out, p.Day, 2); break;
        // dayOfWeek counts Monday as 1, the order in which Parse built the day names.
        case TKind::DayName: out = Append(out, piece.Names[std::size_t(QDate(p.Year, p.Month, p.Day).dayOfWeek() - 1)]); break;
        case TKind::Hour: out = Digits(out, hour, 1); break;
        case TKind::Hour2: out = Digits(out, hour, 2); break;
        case TKind::Hour24: out = Digits(out, p.Hour, 1); break;
        case TKind::Hour24Padded: out = Digits(out, p.Hour, 2); break;
        case TKind::Minute: out = Digits(out, p.Minute, 1); break;
        case TKind::Minute2: out = Digits(out, p.Minute, 2); break;
        case TKind::Second: out = Digits(out, p.Second, 1); break;
        case TKind::Second2: out = Digits(out, p.Second, 2); break;
        case TKind::MilliSeconds: out = Digits(out, p.MilliSecond, 3); break;
        case TKind::MilliSecondsTrimmed:
            // As a fraction of the second: 200 is "2", 2 stays "002".
            out = Digits(out, p.MilliSecond, 3);
            // At most two zeros are cut: 250 gives "25" and 0 gives "0".
            for (int k = 0; k < 2 && out[-1] == u'0'; ++k)
                --out;
            break;
        // Uses the 24-hour value, so hour 12 is PM.
        case TKind::AmPm: out = Append(out, p.Hour < 12 ? piece.Text : piece.PmText); break;
        }
    }
    return out;
}

QString TTimestampFormat::Text(TDateTime time, TColumnSet columns) const
{
    const TDateTimeParts p = DecodeDateTime(time);
    // With both, a time of exactly midnight shows the date alone; with neither, the time.
    const bool midnight = p.Hour == 0 && p.Minute == 0 && p.Second == 0;
    const bool showsDate = WithDate(columns);
    // Milliseconds are ignored: 00:00:00.500 counts as midnight. Without the date bit the time is
    // shown even when its bit is clear.
    const bool showsTime = !showsDate || (WithTime(columns) && !midnight);
    // Only where every field is Qt's plain digits or names of a valid date; the rest the
    // way Qt writes it.
    if ((showsDate && (!FDate.Complete || p.Year < 1 || p.Year > 9999)) || (showsTime && !FTime.Complete))
        return TextByQt(time, columns);
    // Written in place into room for the longest text: one allocation.
    QString text(FDate.MaxLength + 1 + FTime.MaxLength, Qt::Uninitialized);
    // Writes through the string's UTF-16 buffer directly.
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    if (showsDate)
        out = Write(FDate, p, out);
    if (showsDate && showsTime)
        *out++ = u' ';
    if (showsTime)
        out = Write(FTime, p, out);
    // Cuts the string to what was written; the room reserved is only an upper bound.
    text.truncate(out - begin);
    return text;
}

QString TTimestampFormat::TextByQt(TDateTime time, TColumnSet columns) const
{
    // The stored wall-clock time as it stands: no zone is asked for (a local QDateTime would
    // look the zone up for every painted cell, and move times that fall in a clock change).
    const TDateTimeParts p = DecodeDateTime(time);
    const QDate date(p.Year, p.Month, p.Day);
    const bool withDate = WithDate(columns), withTime = WithTime(columns);
    // Date and time both set: the date, then the time unless it is midnight. Date alone: the date.
    // Otherwise: the time, as in Text.
    if (withDate && withTime) {
        // As the default date-time text: no time at all when it is exactly midnight.
        if (p.Hour == 0 && p.Minute == 0 && p.Second == 0)
            return date.toString(FDateFormat);
        return date.toString(FDateFormat) + QLatin1Char(' ') + QTime(p.Hour, p.Minute, p.Second, p.MilliSecond).toString(FTimeFormat);
    }
    if (withDate)
        return date.toString(FDateFormat);
    return QTime(p.Hour, p.Minute, p.Second, p.MilliSecond).toString(FTimeFormat);
}
