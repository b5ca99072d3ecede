#pragma once
// Runs a tool the tests need (ip, smbd's set-up script, a client) to its end.
#include <QProcess>
#include <QString>
#include <QStringList>

// The tool's exit code, with what it printed in Output; -1 when it did not start, -2 when
// it ran past TimeoutMs (it is killed then).
inline int RunTool(const QString& program, const QStringList& arguments, int timeoutMs, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return finished ? process.exitCode() : -2;
}
