#include "platform/linux_FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// What a read left to a thread of its own hands back, once it ends.
struct TWholeRead {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    TReadWhole Result = TReadWhole::Failed;
    QByteArray Data;
    int Error = 0;
};

// Opens Name for reading, non-blocking, when it is a regular file: Opened with Fd set, or
// Failed with Error the errno value.
TOpenForReading OpenRegular(const QByteArray& name, int& fd, int& error)
{
    // Looked at before opening: opening a device can act on it, and a socket cannot be opened.
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return TOpenForReading::NotRegular;
    // Non-blocking, and checked again once open: a FIFO put there meanwhile would wait for a
    // writer.
    fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return TOpenForReading::Failed;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return TOpenForReading::NotRegular;
    }
    return TOpenForReading::Opened;
}

TReadWhole ReadWholeNow(const QByteArray& name, qsizetype limit, QByteArray& data, int& error)
{
    // Left non-blocking: a file of the kernel whose data is still to come says so at once.
    int fd = -1;
    switch (OpenRegular(name, fd, error)) {
    case TOpenForReading::NotRegular:
        return TReadWhole::NotRegular;
    case TOpenForReading::Failed:
        return TReadWhole::Failed;
    case TOpenForReading::Opened:
        break;
    }
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } const closer {fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return TReadWhole::Failed;
    }
    if (info.st_size > limit)
        return TReadWhole::TooLarge;
    data.clear();
    data.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return TReadWhole::Endless;
        if (got < 0) {
            error = errno;
            return TReadWhole::Failed;
        }
        if (got == 0)
            return TReadWhole::Read;
        if (data.size() + got > limit)
            return TReadWhole::TooLarge;
        data.append(buffer, got);
    }
}

} // namespace

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

int MakeFolderPath(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    // Each part from the root down: the first that cannot be made tells why.
    for (qsizetype end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && folder[end] != '/')
            continue;
        if (::mkdir(folder.left(end).constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int ReplaceRefusal(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    if (::access(path.constData(), W_OK) != 0 && errno != ENOENT)
        return errno;
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    return ::access(folder.constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool NamesNonRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool CommitWholeFile(QSaveFile& file)
{
    return file.flush() && file.commit();
}

bool PathNamesOpenFile(const QString& path, int handle)
{
    struct stat named {}, open {};
    if (handle < 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0 || ::fstat(handle, &open) != 0)
        return false;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

TOpenForReading OpenRegularFileForReading(QFile& file, QString& error)
{
    int fd = -1;
    int failure = 0;
    const TOpenForReading opened = OpenRegular(QFile::encodeName(file.fileName()), fd, failure);
    if (opened == TOpenForReading::Failed)
        error = SystemReason(failure);
    if (opened != TOpenForReading::Opened)
        return opened;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return TOpenForReading::Failed;
    }
    return TOpenForReading::Opened;
}

TOpenForAppending OpenRegularFileForAppending(const QString& path, int& handle, bool& readable, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // Not even opened when it is known not to be one: opening a device can act on it.
    if (NamesNonRegularFile(path))
        return TOpenForAppending::NotRegular;
    // Non-blocking: opening a named pipe put there meanwhile must not wait for a reader.
    constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    readable = true;
    int fd = ::open(name.constData(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno != ENXIO) {
        readable = false;
        fd = ::open(name.constData(), O_WRONLY | kFlags, 0666);
    }
    // A pipe without a reader, or a device without its unit, refuses a non-blocking open.
    if (fd < 0 && errno == ENXIO)
        return TOpenForAppending::NotRegular;
    if (fd < 0) {
        error = SystemReason(errno);
        return TOpenForAppending::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return TOpenForAppending::NotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return TOpenForAppending::Opened;
}

TReadWhole ReadRegularFileWithin(const QString& path, qsizetype limit, int waitMs, QByteArray& data, int& error)
{
    const QByteArray name = QFile::encodeName(path);
    const auto state = std::make_shared<TWholeRead>();
    // Signals stay with the threads that wait for them, not with one held in a read.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([state, name, limit] {
            QByteArray read;
            int failure = 0;
            const TReadWhole result = ReadWholeNow(name, limit, read, failure);
            const std::lock_guard lock(state->Mutex);
            state->Result = result;
            state->Data = std::move(read);
            state->Error = failure;
            state->Finished = true;
            state->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return ReadWholeNow(name, limit, data, error);  // no thread to be had: read here
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::unique_lock lock(state->Mutex);
    if (!state->Done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return state->Finished; }))
        return TReadWhole::Endless;
    data = std::move(state->Data);
    error = state->Error;
    return state->Result;
}

bool SameFileBytes(const QString& path, const QString& other)
{
    struct stat one {}, two {};
    if (::stat(QFile::encodeName(path).constData(), &one) != 0 || ::stat(QFile::encodeName(other).constData(), &two) != 0)
        return false;
    if (one.st_dev == two.st_dev && one.st_ino == two.st_ino)
        return true;
    if (!S_ISREG(one.st_mode) || !S_ISREG(two.st_mode) || one.st_size != two.st_size)
        return false;
    QByteArray bytes, otherBytes;
    int error = 0;
    constexpr int kWaitMs = 2000;
    return ReadRegularFileWithin(path, one.st_size, kWaitMs, bytes, error) == TReadWhole::Read
        && ReadRegularFileWithin(other, one.st_size, kWaitMs, otherBytes, error) == TReadWhole::Read && bytes == otherBytes;
}
