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
