#include "platform/CrashLog.h"

#include "platform/CodePages.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QThread>

#include VESTREL_BACKTRACE_HEADER

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kLogName = "Vestrel.log";
constexpr std::size_t kMaxStackFrames = 64;

std::atomic<bool> gTracking {false};
// Set while this thread writes a record: a throw inside the writer is not logged again.
thread_local bool tInsideLog = false;

class InsideLogGuard {
public:
    InsideLogGuard() : FWasInside(tInsideLog) { tInsideLog = true; }
    ~InsideLogGuard() { tInsideLog = FWasInside; }
    bool WasInside() const { return FWasInside; }

private:
    bool FWasInside;
};

// One lock for every append in the process: records from concurrent throws follow each
// other whole instead of one of them being lost.
// Both stay alive through static destruction: a throw made then may still append.
std::mutex& gLogLock = *new std::mutex;
std::vector<std::string>& gLogFiles = *new std::vector<std::string>;  // native paths
bool gLogFilesSet = false;

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string base = state && state[0] == '/' ? std::string(state) : HomeFolder() + "/.local/state";
    return base + "/Vestrel/";
}

// Never beside the executable: for an installed program run as root that is a system folder.
std::vector<std::string> DefaultLogFiles()
{
    return {StateFolder() + kLogName};
}

// Caller holds gLogLock.
const std::vector<std::string>& LogFilesLocked()
{
    if (!gLogFilesSet) {
        gLogFiles = DefaultLogFiles();
        gLogFilesSet = true;
    }
    return gLogFiles;
}

void MakeFolders(const std::string& file)
{
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), 0755);
}

bool AppendTo(const std::string& file, const QByteArray& text)
{
    // A regular file only, the next one else: a named pipe or a device can hold an open or a
    // write for good, and a throw anywhere in the program would wait on it. A pipe without a
    // reader refuses a non-blocking open.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = open(file.c_str(), kFlags, 0644);
    if (fd < 0 && errno == ENOENT) {
        MakeFolders(file);
        fd = open(file.c_str(), kFlags, 0644);
    }
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    const char* data = text.constData();
    std::size_t left = static_cast<std::size_t>(text.size());
    bool ok = true;
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    close(fd);
    return ok;
}

QString Demangled(const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && demangled ? demangled : name);
    std::free(demangled);
    return result;
}

// The user's long time format without the time zone, which the log does not want.
QString LongTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result.append(c);
    }
    return result.trimmed();
}

QString LogDateTime()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), LongTimeFormat(locale));
}

// Where the routine holding Address starts, from the full symbol table of its module, for
// the routines that dladdr cannot see (the dynamic symbol table lists only exported ones);
// 0 when no symbol covers it.
quintptr RoutineStart(quintptr address)
{
    // Made once and kept: libbacktrace frees nothing, and it is safe for concurrent use.
    const backtrace_error_callback ignore = [](void*, const char*, int) {};
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, ignore, nullptr);
    quintptr start = 0;
    if (state)
        backtrace_syminfo(
            state, address,
            [](void* data, uintptr_t, const char* name, uintptr_t value, uintptr_t) {
                if (name && value)
                    *static_cast<quintptr*>(data) = value;
            },
            ignore, &start);
    return start;
}

QString Hex(quint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

// One line per frame: the offset in its module, the module, the routine with the offset
// within it, and the source line where the debug information has it.
QStringList StackLines(const boost::stacktrace::stacktrace& trace)
{
    QStringList lines;
    for (const boost::stacktrace::frame& frame : trace) {
        const auto address = reinterpret_cast<quintptr>(frame.address());
        if (!address)
            continue;
        Dl_info info {};
        const bool known = dladdr(frame.address(), &info) != 0;
        QString module = QStringLiteral("?");
        quintptr moduleOffset = address;
        if (known && info.dli_fname) {
            module = QString::fromLocal8Bit(info.dli_fname);
            module = module.mid(module.lastIndexOf(QLatin1Char('/')) + 1);
            moduleOffset = address - reinterpret_cast<quintptr>(info.dli_fbase);
        }
        QString routine = QString::fromStdString(frame.name());
        if (routine.isEmpty() && known && info.dli_sname)
            routine = Demangled(info.dli_sname);
        QString line = QStringLiteral("(%1){%2} %3").arg(Hex(moduleOffset, 8), module,
                                                        routine.isEmpty() ? QStringLiteral("??") : routine);
        quintptr start = known && info.dli_saddr ? reinterpret_cast<quintptr>(info.dli_saddr) : 0;
        if (!start)
            start = RoutineStart(address);
        if (start && start <= address)
            line += QStringLiteral(" + $%1").arg(Hex(address - start, 0));
        const std::string file = frame.source_file();
        if (!file.empty()) {
            const QString fileName = QString::fromStdString(file);
            line += QStringLiteral(" (Line %1, \"%2\")")
                        .arg(frame.source_line())
                        .arg(fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1));
        }
        lines << line;
    }
    return lines;
}

}  // namespace

QStringList CrashLogFiles()
{
    // A throw while the lock is held must not come back here for it.
    InsideLogGuard inside;
    QStringList files;
    try {
        std::lock_guard lock(gLogLock);
        for (const std::string& file : LogFilesLocked())
            files << QFile::decodeName(file.c_str());
    } catch (...) {
    }
    return files;
}

QStringList DefaultCrashLogFiles()
{
    QStringList files;
    for (const std::string& file : DefaultLogFiles())
        files << QFile::decodeName(file.c_str());
    return files;
}

void SetCrashLogFiles(const QStringList& files)
{
    InsideLogGuard inside;
    std::vector<std::string> native;
    for (const QString& file : files)
        native.push_back(QFile::encodeName(file).toStdString());
    std::lock_guard lock(gLogLock);
    gLogFiles = std::move(native);
    gLogFilesSet = true;
}

QString CrashLogPath()
{
    const QStringList files = CrashLogFiles();
    return files.isEmpty() ? QString() : files.first();
}

QString AppendToLogFile(const QByteArray& text) noexcept
{
    InsideLogGuard inside;
    try {
        std::lock_guard lock(gLogLock);
        for (const std::string& file : LogFilesLocked())
            if (AppendTo(file, text))
                return QFile::decodeName(file.c_str());
    } catch (...) {
    }
    return QString();
}

void StartExceptionTracking() noexcept
{
    // Referring to the hook is what links it into the program.
    if (ThrowHookPresent())
        gTracking.store(true);
}

void StopExceptionTracking() noexcept
{
    gTracking.store(false);
}

bool ExceptionTrackingActive() noexcept
{
    return gTracking.load(std::memory_order_relaxed) && !tInsideLog;
}

TExceptionDescription DescribeException(const std::type_info* type, void* object) noexcept
{
    InsideLogGuard inside;
    TExceptionDescription description;
    try {
        if (!type)
            return description;
        description.ClassName = Demangled(type->name());
        void* adjusted = object;
        if (object && typeid(std::exception).__do_catch(type, &adjusted, 1))
            description.Message = QString::fromUtf8(static_cast<const std::exception*>(adjusted)->what());
    } catch (...) {
    }
    return description;
}

TExceptionDescription DescribeException(const std::exception_ptr& exception) noexcept
{
    InsideLogGuard inside;
    TExceptionDescription description;
    try {
        if (!exception)
            return description;
        if (const std::type_info* type = exception.__cxa_exception_type())
            description.ClassName = Demangled(type->name());
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            description.Message = QString::fromUtf8(e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return description;
}

QString RaisedExceptionRecord(const TExceptionDescription& exception, const QStringList& stackLines)
{
    const QString crlf = QStringLiteral("\r\n");
    QString record = crlf + LogDateTime() + crlf + QStringLiteral("Exception: ") + exception.ClassName + crlf
        + QStringLiteral("Message: ") + exception.Message + crlf;
    for (const QString& line : stackLines)
        record += line + crlf;
    return record;
}

QString UnhandledExceptionRecord(const TExceptionDescription& exception)
{
    const QString crlf = QStringLiteral("\r\n");
    return crlf + LogDateTime() + crlf + QStringLiteral("UnhandledException: ") + exception.ClassName + crlf
        + QStringLiteral("Message: ") + exception.Message + crlf;
}

__attribute__((noinline)) void LogRaisedException(const std::type_info* type, void* object, int skipFrames) noexcept
{
    InsideLogGuard inside;
    if (inside.WasInside())
        return;
    try {
        // Frame 0 is this routine; the caller's frames above it are skipped on request.
        const boost::stacktrace::stacktrace trace(1 + static_cast<std::size_t>(skipFrames < 0 ? 0 : skipFrames),
                                                  kMaxStackFrames);
        const TExceptionDescription description = DescribeException(type, object);
        AppendToLogFile(UnicodeToAnsi(RaisedExceptionRecord(description, StackLines(trace))));
    } catch (...) {
        // The record is lost; the throw itself goes on untouched.
    }
}

void AppException(const std::exception_ptr& exception, IMessageBox& box, const std::function<void()>& terminate) noexcept
{
    // While the box waits for the user, events go on; a second exception among them is
    // logged and ends the program with the first, without a second box.
    static std::atomic<bool> showing {false};
    try {
        const TExceptionDescription description = DescribeException(exception);
        QString path = AppendToLogFile(UnicodeToAnsi(UnhandledExceptionRecord(description)));
        if (path.isEmpty())
            path = CrashLogPath();
        if (!showing.exchange(true)) {
            struct Reset {
                ~Reset() { showing = false; }
            } reset;
            box.Show(QStringLiteral("Support file ") + path + QStringLiteral(" with unhandled exception\n")
                         + description.Message,
                     QString::fromLatin1(kUnhandledExceptionCaption), TMsgButtons::Ok, TMsgIcon::None);
        }
    } catch (...) {
        // The program ends all the same.
    }
    try {
        if (terminate)
            terminate();
        else
            TerminateApplication();
    } catch (...) {
        std::_Exit(EXIT_FAILURE);
    }
}

void TerminateApplication() noexcept
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        std::exit(EXIT_FAILURE);
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(EXIT_FAILURE);
    else
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
}
