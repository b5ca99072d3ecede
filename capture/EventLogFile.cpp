#include "capture/EventLogFile.h"

#include "capture/VestrelItem.h"
#include "platform/linux_FileAccess.h"
#include "platform/linux_WholeLines.h"

namespace {

// What a fragment at the end of a log must follow and look like to be one this program left.
const TFixedLines& EventLines()
{
    static const TFixedLines lines {kEventLineLength,
        [](const char* line) { return TVestrelItem().ParseColumns(line); }, CanBeginEventLine};
    return lines;
}

} // namespace

std::unique_ptr<QFile> OpenEventLogFile(const QString& fileName, QString& error)
{
    auto log = std::make_unique<QFile>(fileName);
    // Read access too, to look at the end of the file before appending; a file that may be
    // written but not read is appended to without that look.
    constexpr QIODevice::OpenMode kAppend = QIODevice::Append | QIODevice::Unbuffered;
    const bool readable = log->open(QIODevice::ReadWrite | kAppend);
    if (!readable && !log->open(QIODevice::WriteOnly | kAppend)) {
        error = log->errorString();
        return nullptr;
    }
    // Lines appended after a fragment of ours would be read as part of it, and lost with it.
    if (const int cut = readable ? CutTrailingFragment(log->handle(), EventLines()) : 0) {
        error = SystemReason(cut);
        return nullptr;
    }
    return log;
}

QString SwitchEventLog(std::unique_ptr<QFile>& log, bool enabled, const QString& fileName, const QString& logName)
{
    log.reset();
    if (!enabled)
        return {};
    QString error;
    log = OpenEventLogFile(fileName, error);
    return log ? QString() : QStringLiteral("Cannot open the %1 \"%2\": %3").arg(logName, fileName, error);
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
