#pragma once
// A small tmpfs that a test fills: mounted in a mount namespace private to the calling
// thread (and the processes it starts afterwards), so nothing shows outside the test and
// the mount goes with the test process whatever happens. Needs root.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class TSmallTmpfs {
public:
    // Size as mount takes it ("64k"). Error() tells why when it could not be had.
    explicit TSmallTmpfs(const QString& size)
    {
        if (::geteuid() != 0) {
            FError = QStringLiteral("needs root: a tmpfs in a private mount namespace");
            return;
        }
        if (!FMountPoint.isValid()) {
            FError = QStringLiteral("no temporary folder");
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            FError = QStringLiteral("no private mount namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (::mount("vestrel-test", Path().toLocal8Bit().constData(), "tmpfs", 0,
                ("size=" + size + ",mode=0755").toLocal8Bit().constData())
            != 0) {
            FError = QStringLiteral("tmpfs not mounted: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        FMounted = true;
    }
    ~TSmallTmpfs()
    {
        if (FMounted)
            ::umount2(Path().toLocal8Bit().constData(), MNT_DETACH);
    }
    TSmallTmpfs(const TSmallTmpfs&) = delete;
    TSmallTmpfs& operator=(const TSmallTmpfs&) = delete;

    const QString& Error() const { return FError; }
    QString Path() const { return FMountPoint.path(); }
    QString FilePath(const QString& name) const { return QDir(Path()).filePath(name); }

    // Room again (or less of it), keeping the files.
    bool Resize(const QString& size)
    {
        return ::mount(nullptr, Path().toLocal8Bit().constData(), nullptr, MS_REMOUNT,
                   ("size=" + size).toLocal8Bit().constData())
            == 0;
    }

    // Every block left taken by a file of its own: the next write that needs room, to an
    // empty file say, fails with ENOSPC.
    bool Fill()
    {
        QFile filler(FilePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) > 0) {
        }
        return true;
    }

    // Nothing can be written there any more, root included.
    bool MakeReadOnly()
    {
        return ::mount(nullptr, Path().toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QTemporaryDir FMountPoint;
    QString FError;
    bool FMounted = false;
};
