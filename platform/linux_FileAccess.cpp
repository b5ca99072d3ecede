#include "platform/linux_FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QByteArray name = QFile::encodeName(file.fileName());
    // Looked at before opening: opening a device can act on it, and a socket cannot be opened.
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return TOpenForReading::NotRegular;
    // Non-blocking, and checked again once open: a FIFO put there meanwhile would wait for a
    // writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemReason(errno);
        return TOpenForReading::Failed;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return TOpenForReading::NotRegular;
    }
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
