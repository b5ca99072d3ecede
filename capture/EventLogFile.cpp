#include "capture/EventLogFile.h"

#include "capture/VestrelItem.h"
#include "platform/linux_FileAccess.h"
#include "platform/linux_WholeLines.h"

#include <cstring>

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::unique_ptr<QFile> OpenEventLogFile(const QString& fileName, QString& error)
{
    auto log = std::make_unique<QFile>(fileName);
    // Read access too: the end of the file is looked at before anything is appended.
    if (!log->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        error = log->errorString();
        return nullptr;
    }
    // Lines appended after a fragment would be read as part of it, and lost with it.
    if (const int cut = CutToLastLineEnd(log->handle())) {
        error = SystemReason(cut);
        return nullptr;
    }
    return log;
}

bool AppendEventLine(QFile& log, const TVestrelItem& item, QString& error)
{
    char line[kEventLineLength];
    item.FormatLine(line);
    const int failure = AppendWholeLine(log.handle(), line, kEventLineLength);
    if (failure == 0)
        return true;
    error = SystemReason(failure);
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
