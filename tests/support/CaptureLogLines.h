#pragma once
// Reading the capture log a test or benchmark had the built program write: its 116-byte
// event lines counted by resource.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

// Lines of the capture log by resource, read once.
inline std::map<QByteArray, int> LinesByName(const QByteArray& log)
{
    std::map<QByteArray, int> lines;
    for (qsizetype at = 0; at + 116 <= log.size(); at += 116)
        ++lines[log.mid(at + 64, 50).trimmed()];
    return lines;
}

struct TOnceCount {
    int Missing = 0; // names without a line
    int Doubled = 0; // names with more than one
};

inline TOnceCount CountOnce(const std::map<QByteArray, int>& lines, const QStringList& names)
{
    TOnceCount count;
    for (const QString& name : names) {
        const auto found = lines.find(name.toLatin1());
        const int n = found == lines.end() ? 0 : found->second;
        count.Missing += n == 0;
        count.Doubled += n > 1;
    }
    return count;
}
