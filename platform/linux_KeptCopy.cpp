#include "platform/linux_KeptCopy.h"

#include "platform/linux_FileAccess.h"

#include <QFile>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Past this many copies something is wrong with the folder, not with the file.
constexpr int kMaxCopies = 10000;
// The longest a copy waits for the file's bytes.
constexpr int kReadWaitMs = 3000;

bool WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Copies the bytes of From into To, which is created only when no file has that name: 0, or
// the errno value of what failed (EEXIST when the name is taken, the read's own reason when
// From cannot be read).
int CopyToNewFile(const QString& from, const QByteArray& to)
{
    QByteArray bytes;
    int failure = 0;
    switch (ReadRegularFileWithin(from, std::numeric_limits<qsizetype>::max(), kReadWaitMs, bytes, failure)) {
    case TReadWhole::Read:
        break;
    case TReadWhole::Failed:
        return failure;
    case TReadWhole::NotRegular:
        return EINVAL;
    case TReadWhole::TooLarge:
        return EFBIG;
    case TReadWhole::Endless:
        return EAGAIN;
    }
    struct stat source {};
    if (::stat(QFile::encodeName(from).constData(), &source) != 0)
        return errno;
    // Nobody else reads it before it has the file's owner and mode.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    errno = 0;
    // The owner only when it may be given (by root); the mode always.
    if (::fchown(fd, source.st_uid, source.st_gid) != 0)
        errno = 0;
    if (::fchmod(fd, source.st_mode & 07777) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int reason = errno ? errno : EIO;
        ::close(fd);
        ::unlink(to.constData());  // ours, and not whole
        return reason;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace

std::optional<QString> KeepCopyBeside(const QString& path, const QString& suffix, QString& error)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < kMaxCopies; ++n) {
        const QString name = n == 0 ? path + suffix : QStringLiteral("%1%2.%3").arg(path, suffix).arg(n);
        const QByteArray to = QFile::encodeName(name);
        // A link never replaces an existing name; it follows a symbolic link to the file.
        int failure = ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        if (failure != 0 && failure != EEXIST && failure != ENOENT)
            failure = CopyToNewFile(path, to);  // a file system without links
        if (failure == 0)
            return name;
        if (failure == ENOENT)
            return QString();
        // The same bytes kept before (a save that failed after keeping them, say) are not
        // kept again.
        if (failure == EEXIST && SameFileBytes(path, name))
            return name;
        if (failure != EEXIST) {
            error = SystemReason(failure);
            return std::nullopt;
        }
    }
    error = QStringLiteral("%1 copies are kept already").arg(kMaxCopies);
    return std::nullopt;
}
