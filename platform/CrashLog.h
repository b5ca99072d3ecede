#pragma once
// The crash log: "Vestrel.log" in $XDG_STATE_HOME/Vestrel/ (~/.local/state/Vestrel/ by
// default), Windows-1251 text with CR LF line ends, only ever
// appended to. Once exception tracking is started, every exception thrown anywhere in
// the process, in any thread, handled or not, appends a record with its stack; the
// handler of unhandled exceptions appends a shorter record, shows a box naming the file
// and ends the program. Nothing here ever throws, and no record is lost to a concurrent
// append.
#include "platform/MessageBox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <typeinfo>

// The files a record is appended to, most wanted first: the first one that can be
// opened for appending takes it. Computed at first use: "Vestrel.log" in
// $XDG_STATE_HOME/Vestrel/ (~/.local/state by default; the folder is created).
QStringList CrashLogFiles();
// The list as computed at first use, computed afresh.
QStringList DefaultCrashLogFiles();
// Replaces the list (tests point the log at their own folder).
void SetCrashLogFiles(const QStringList& files);
// The file records go to when they can be written: the first of CrashLogFiles.
QString CrashLogPath();

// Appends text (already in the file's code page) to the crash log. Returns the path of
// the file written, or an empty text when no file could take it.
QString AppendToLogFile(const QByteArray& text) noexcept;

// Exception tracking: from StartExceptionTracking until StopExceptionTracking every throw
// calls LogRaisedException in the throwing thread. Throws made while a record is being
// written are not logged again.
void StartExceptionTracking() noexcept;
// True when the program's throws pass through the tracking hook (it is linked in with
// StartExceptionTracking and found the runtime's own __cxa_throw).
bool ThrowHookPresent() noexcept;
void StopExceptionTracking() noexcept;
bool ExceptionTrackingActive() noexcept;

// The notifier: appends the record of a raised exception, with the stack of the calling
// thread from skipFrames frames above this call.
void LogRaisedException(const std::type_info* type, void* object, int skipFrames = 0) noexcept;

struct TExceptionDescription {
    QString ClassName;  // "EConvertError", "std::runtime_error", "int"
    QString Message;    // what() for a standard exception, else empty
};
// What an exception is; works on anything thrown, never throws and logs nothing.
TExceptionDescription DescribeException(const std::exception_ptr& exception) noexcept;
TExceptionDescription DescribeException(const std::type_info* type, void* object) noexcept;

// The two records, as they are written: "\r\n<date> <time>\r\nException: <class>\r\n
// Message: <message>\r\n<stack lines>" and "\r\n<date> <time>\r\nUnhandledException:
// <class>\r\nMessage: <message>\r\n". Date and time follow the user's locale.
QString RaisedExceptionRecord(const TExceptionDescription& exception, const QStringList& stackLines);
QString UnhandledExceptionRecord(const TExceptionDescription& exception);

constexpr const char* kUnhandledExceptionCaption = "Clearstep - Unhandled exception";

// The handler of an exception that reached the application-wide boundary (an event
// handler, an action, a timer), also usable before the main window exists: appends the
// unhandled-exception record, shows the box naming the file written and calls terminate
// (by default TerminateApplication).
void AppException(const std::exception_ptr& exception, IMessageBox& box,
                  const std::function<void()>& terminate = {}) noexcept;

// Ends the program: leaves the running event loop with exit code 1, or, when no loop runs
// yet, makes the next one end at once.
void TerminateApplication() noexcept;
