#pragma once
// The capture and filter logs: event lines appended as events pass.
#include <QString>

#include <memory>

class TVestrelItem;

// An open log: its descriptor, closed with it, and the name it was opened under.
class TEventLog {
public:
    TEventLog(QString fileName, int handle);
    ~TEventLog();
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    const QString& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

private:
    QString FFileName;
    int FHandle;
};

enum class TEventLogKind {
    Capture,
    Filter,
};

// Opens the log for appending, so every line lands at the end even when another program
// writes the file too, and unbuffered, so each line reaches the file in its one write. Only
// a regular file is a log: a write to a named pipe or a device can wait for good, and would
// hold the window and the end of the program with it. A fragment of an event line that
// follows whole event lines (what a full disk or a crash left) is cut off first; any other
// file keeps every byte, and lines go after them. On failure returns null and sets Error to
// the reason.
std::unique_ptr<TEventLog> OpenEventLogFile(const QString& fileName, QString& error);

// Closes Log and, when Enabled, opens FileName in its place. When it cannot be opened, the
// text that says so with the log's kind, the file and the reason (also written on stderr);
// else empty.
QString SwitchEventLog(std::unique_ptr<TEventLog>& log, bool enabled, const QString& fileName, TEventLogKind kind);

// Appends the item's line in one write; false with the system's reason (no space left on
// the device, say) when the file could not take the whole line, which then leaves no part
// of it behind.
bool AppendEventLine(TEventLog& log, const TVestrelItem& item, QString& error);

// When a save has renamed another file over the log's name, the log goes on in that file,
// opened for appending: Log is replaced, or null (with Error) when it cannot be opened.
// True when the log was reopened or closed.
bool ReopenEventLogIfReplaced(std::unique_ptr<TEventLog>& log, QString& error);
