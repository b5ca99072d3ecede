#include "capture/EventLogFile.h"

#include "capture/VestrelItem.h"
#include "platform/linux_FileAccess.h"

std::unique_ptr<QFile> OpenEventLogFile(const QString& fileName, QString& error)
{
    auto log = std::make_unique<QFile>(fileName);
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = log->errorString();
        return nullptr;
    }
    return log;
}

bool AppendEventLine(QFile& log, const TVestrelItem& item, QString& error)
{
    char line[kEventLineLength];
    item.FormatLine(line);
    if (log.write(line, kEventLineLength) == kEventLineLength)
        return true;
    error = log.errorString();
    return false;
}

bool ReopenEventLogIfReplaced(std::unique_ptr<QFile>& log, QString& error)
{
    if (!log || PathNamesOpenFile(log->fileName(), log->handle()))
        return false;
    const QString fileName = log->fileName();
    log.reset();
    log = OpenEventLogFile(fileName, error);
    return true;
}
