#pragma once
// The capture and filter logs: event lines appended as events pass.
#include <QFile>
#include <QString>

#include <memory>

class TVestrelItem;

// Opens the log for appending, so every line lands at the end even when another program
// writes the file too, and unbuffered, so each line reaches the file in its one write. A
// fragment of an event line that follows whole event lines (what a full disk or a crash
// left) is cut off first; any other file keeps every byte, and lines go after them. On
// failure returns null and sets Error to the system's reason.
std::unique_ptr<QFile> OpenEventLogFile(const QString& fileName, QString& error);

// Closes Log and, when Enabled, opens FileName in its place. When it cannot be opened, the
// text that says so with the log's Name, the file and the system's reason; else empty.
QString SwitchEventLog(std::unique_ptr<QFile>& log, bool enabled, const QString& fileName, const QString& logName);

// Appends the item's line in one write; false with the system's reason (no space left on
// the device, say) when the file could not take the whole line, which then leaves no part
// of it behind.
bool AppendEventLine(QFile& log, const TVestrelItem& item, QString& error);

// When a save has renamed another file over the log's name, the log goes on in that file,
// opened for appending: Log is replaced, or null (with Error) when it cannot be opened.
// True when the log was reopened or closed.
bool ReopenEventLogIfReplaced(std::unique_ptr<QFile>& log, QString& error);
