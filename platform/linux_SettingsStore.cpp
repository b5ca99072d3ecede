#include "platform/linux_SettingsStore.h"

#include "platform/SettingsFile.h"
#include "platform/linux_FileAccess.h"
#include "platform/linux_KeptCopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

LinuxSettingsStore::LinuxSettingsStore(const QString& filePath) : FFilePath(filePath)
{
    Read();
    if (!FLoadError.isEmpty())
        qWarning().noquote() << "Settings file not read, defaults used:" << FLoadError;
    for (const QString& line : FSkippedLines)
        qWarning().noquote() << "Settings file line skipped:" << FFilePath + QStringLiteral(": ") + line;
    FKeepAside = FLeftAsIs.isEmpty() && (!FLoadError.isEmpty() || !FSkippedLines.isEmpty());
}

namespace {

QString NotRegular()
{
    return QStringLiteral("not a regular file (a named pipe, device, socket or folder)");
}

// Why the settings path cannot be saved over: a link that leads nowhere a file can be (one
// that points to itself), or a file that is not regular. Empty when it can (a dangling link
// included: the save creates the file it points to).
QString NotToBeReplaced(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return QString();
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT ? QString() : SystemReason(errno);
    return S_ISREG(info.st_mode) ? QString() : NotRegular();
}

} // namespace

void LinuxSettingsStore::Read()
{
    const auto leave = [this](const QString& why) {
        FLoadError = QStringLiteral("%1: %2; it is left as it is and the settings are not saved over it").arg(FFilePath, why);
        FLeftAsIs = why;
    };
    if (const QString why = NotToBeReplaced(FFilePath); !why.isEmpty())
        return leave(why);
    if (!QFileInfo::exists(FFilePath))
        return;
    QByteArray data;
    int error = 0;
    switch (ReadRegularFileWithin(FFilePath, kMaxSettingsFileSize, kReadWaitMs, data, error)) {
    case TReadWhole::Read:
        break;
    case TReadWhole::NotRegular:
        return leave(NotRegular());
    case TReadWhole::Endless:
        return leave(QStringLiteral("its read does not end (a file of the kernel or of a share that does not answer)"));
    case TReadWhole::TooLarge:
        FLoadError = QStringLiteral("%1: file too large").arg(FFilePath);
        return;
    case TReadWhole::Failed:
        FLoadError = QStringLiteral("%1: %2").arg(FFilePath, SystemReason(error));
        return;
    }
    TSettingsFileResult result = ParseSettingsFile(data);
    if (!result.Error.isEmpty()) {
        FLoadError = QStringLiteral("%1: %2").arg(FFilePath, result.Error);
        return;
    }
    for (const TSettingsFileProblem& problem : result.Problems)
        FSkippedLines << problem.Text();
    if (result.UnlistedProblems > 0)
        FSkippedLines << QStringLiteral("%1 more lines skipped").arg(result.UnlistedProblems);
    ReplaceRoot(std::move(result.Root), std::move(result.PartlyReadKeys));
}

QString LinuxSettingsStore::DefaultPath()
{
    // A relative XDG_CONFIG_HOME is invalid and is ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Holmbridge/Vestrel.reg");
}

void LinuxSettingsStore::Flush()
{
    if (!Modified())
        return;
    const QString folder = QFileInfo(FFilePath).absolutePath();
    if (const int failure = MakeFolderPath(folder))
        throw ERegistryException(QStringLiteral("Cannot save the settings to %1: cannot create the folder %2: %3")
                                     .arg(FFilePath, folder, SystemReason(failure))
                                     .toStdString());

    // A named pipe, device or folder there is the user's, and a rename would remove it; a
    // link that points to itself would be replaced by a file; a file whose read did not end
    // was not kept.
    if (!FLeftAsIs.isEmpty())
        throw ERegistryException(
            QStringLiteral("The settings are not saved: %1: %2").arg(FFilePath, FLeftAsIs).toStdString());
    if (const QString why = NotToBeReplaced(FFilePath); !why.isEmpty())
        throw ERegistryException(QStringLiteral("The settings are not saved: %1: %2").arg(FFilePath, why).toStdString());

    // What could not be read stays for the user, under a name no later save takes; so does
    // what a reader could not take, once the save would drop or change it.
    if (FKeepAside || NotTakenChanged()) {
        QString error;
        const std::optional<QString> kept = KeepCopyBeside(FFilePath, QStringLiteral(".damaged"), error);
        if (!kept)
            throw ERegistryException(
                QStringLiteral("Cannot keep the settings file %1 beside the new one: %2").arg(FFilePath, error).toStdString());
        if (!kept->isEmpty()) {
            FKeptAside = *kept;
            qWarning().noquote() << "Settings file as it was kept as" << FKeptAside;
        }
        FKeepAside = false;
        ForgetNotTaken();
    }

    // The file replaced keeps its owner and mode: one of another user's, saved by root
    // through a link or a shared home, stays theirs.
    struct stat replaced {};
    const bool replaces = ::stat(QFile::encodeName(FFilePath).constData(), &replaced) == 0;

    QSaveFile file(FFilePath);
    const QByteArray data = FormatSettingsFile(Root());
    const auto refuse = [this](const QString& reason) {
        throw ERegistryException(QStringLiteral("Cannot save the settings to %1: %2").arg(FFilePath, reason).toStdString());
    };
    // Qt's words for a refused open do not say why: the system's do.
    if (!file.open(QIODevice::WriteOnly)) {
        const int refusal = ReplaceRefusal(FFilePath);
        refuse(refusal != 0 ? SystemReason(refusal) : file.errorString());
    }
    if (replaces) {
        struct stat made {};
        const int fd = file.handle();
        if (::fstat(fd, &made) != 0)
            refuse(SystemReason(errno));
        if (made.st_uid != replaced.st_uid && ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
            refuse(QStringLiteral("the file's owner cannot be kept: %1").arg(SystemReason(errno)));
        // A group the user is not in stays the user's own: a small loss, no reason to fail.
        if (made.st_gid != replaced.st_gid)
            (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
        if (::fchmod(fd, replaced.st_mode & 07777) != 0)
            refuse(QStringLiteral("the file's mode cannot be kept: %1").arg(SystemReason(errno)));
    }
    if (file.write(data) != data.size() || !CommitWholeFile(file))
        refuse(file.errorString());
    SetModified(false);
}
