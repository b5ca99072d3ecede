#include "capture/EventLogFile.h"

#include "capture/VestrelItem.h"
#include "platform/linux_FileAccess.h"
#include "platform/linux_WholeLines.h"

#include <QDebug>

#include <unistd.h>

namespace {

// What a fragment at the end of a log must follow and look like to be one this program left.
const TFixedLines& EventLines()
{
    static const TFixedLines lines {kEventLineLength,
        [](const char* line) { return TVestrelItem().ParseColumns(line); }, CanBeginEventLine};
    return lines;
}

} // namespace

TEventLog::TEventLog(QString fileName, int handle)
    : FFileName(std::move(fileName)), FHandle(handle)
{
}

TEventLog::~TEventLog() { ::close(FHandle); }

std::unique_ptr<TEventLog> OpenEventLogFile(const QString& fileName, QString& error)
{
    // Read access too, to look at the end of the file before appending; a file that may be
    // written but not read is appended to without that look.
    int handle = -1;
    bool readable = false;
    switch (OpenRegularFileForAppending(fileName, handle, readable, error)) {
    case TOpenForAppending::Opened:
        break;
    case TOpenForAppending::NotRegular:
        error = QStringLiteral("это не обычный файл, а именованный канал, устройство, сокет или папка");
        return nullptr;
    case TOpenForAppending::Failed:
        return nullptr;
    }
    auto log = std::make_unique<TEventLog>(fileName, handle);
    // Lines appended after a fragment of ours would be read as part of it, and lost with it.
    if (const int cut = readable ? CutTrailingFragment(handle, EventLines()) : 0) {
        error = SystemReason(cut);
        return nullptr;
    }
    return log;
}

QString SwitchEventLog(std::unique_ptr<TEventLog>& log, bool enabled, const QString& fileName, TEventLogKind kind)
{
    log.reset();
    if (!enabled)
        return {};
    QString error;
    log = OpenEventLogFile(fileName, error);
    if (log)
        return {};
    const QString text = QStringLiteral("Не удалось открыть %1 \"%2\": %3. Журнал не ведётся.")
                             .arg(kind == TEventLogKind::Capture ? QStringLiteral("журнал событий")
                                                                 : QStringLiteral("журнал фильтра"),
                                 fileName, error);
    // On stderr too, as the settings file's problems are: the box may be seen by nobody.
    qWarning().noquote() << "Log not opened:" << text;
    return text;
}

bool AppendEventLine(TEventLog& log, const TVestrelItem& item, QString& error)
{
    char line[kEventLineLength];
    item.FormatLine(line);
    const int failure = AppendWholeLine(log.Handle(), line, kEventLineLength);
    if (failure == 0)
        return true;
    error = SystemReason(failure);
    return false;
}

bool ReopenEventLogIfReplaced(std::unique_ptr<TEventLog>& log, QString& error)
{
    if (!log || PathNamesOpenFile(log->FileName(), log->Handle()))
        return false;
    const QString fileName = log->FileName();
    log.reset();
    log = OpenEventLogFile(fileName, error);
    return true;
}
