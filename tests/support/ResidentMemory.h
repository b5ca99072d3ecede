#pragma once
// The resident memory of a process as the kernel counts it (VmRSS).
#include <QByteArray>
#include <QFile>
#include <QString>

// In bytes, of process pid (0: this process); -1 when it cannot be read.
inline qint64 ResidentBytes(qint64 pid = 0)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}
