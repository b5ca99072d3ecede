#include "platform/linux_FileAccess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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
