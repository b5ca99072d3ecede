#pragma once
// The shapes of file a capture or filter log may be pointed at, and what opening the log
// must keep of each: only a fragment of an event line after whole event lines is cut.
#include <QByteArray>

#include <vector>

struct TLogFileShape {
    const char* Name;
    QByteArray Before;
    QByteArray Kept;
};

// Lines: whole event lines; Fragment: the start of one, as a write cut short leaves it.
inline std::vector<TLogFileShape> LogFileShapes(const QByteArray& lines, const QByteArray& fragment)
{
    const QByteArray shopping = "Shopping list\nmilk\nbread, eggs and the rest";
    const QByteArray otherLines = QByteArray("a line of another length\r\n").repeated(9);
    const QByteArray mixed = lines + "note\r\n" + lines + "12.1";
    return {
        {"empty", "", ""},
        {"event lines only", lines, lines},
        {"event lines and a fragment of one", lines + fragment, lines},
        {"a text with a final line end", shopping + "\n", shopping + "\n"},
        {"a text without one", shopping, shopping},
        {"a short file without a line end", "milk", "milk"},
        {"a fragment of an event line alone", fragment, fragment},
        {"CR LF lines of another length", otherLines, otherLines},
        {"event lines and a note after them", lines + "checked by hand", lines + "checked by hand"},
        {"a text line among event lines", mixed, mixed},
    };
}
