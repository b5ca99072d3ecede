#include "platform/linux_SettingsStore.h"

#include "platform/SettingsFile.h"
#include "platform/linux_FileAccess.h"
#include "platform/linux_KeptCopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

LinuxSettingsStore::LinuxSettingsStore(const QString& filePath) : FFilePath(filePath)
{
    Read();
    if (!FLoadError.isEmpty())
        qWarning().noquote() << "Settings file not read, defaults used:" << FLoadError;
    for (const QString& line : FSkippedLines)
        qWarning().noquote() << "Settings file line skipped:" << FFilePath + QStringLiteral(": ") + line;
    FKeepAside = !FLoadError.isEmpty() || !FSkippedLines.isEmpty();
}

void LinuxSettingsStore::Read()
{
    if (!QFileInfo::exists(FFilePath))
        return;
    QFile file(FFilePath);
    QString error;
    // Never waits on a named pipe.
    switch (OpenRegularFileForReading(file, error)) {
    case TOpenForReading::NotRegular:
        FLoadError = QStringLiteral("%1: not a regular file (a named pipe, device, socket or folder); it is left as "
                                    "it is and the settings are not saved over it")
                         .arg(FFilePath);
        return;
    case TOpenForReading::Failed:
        FLoadError = QStringLiteral("%1: %2").arg(FFilePath, error);
        return;
    case TOpenForReading::Opened:
        break;
    }
    if (file.size() > kMaxSettingsFileSize) {
        FLoadError = QStringLiteral("%1: file too large").arg(FFilePath);
        return;
    }
    TSettingsFileResult result = ParseSettingsFile(file.readAll());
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

    // A named pipe, device or folder there is the user's, and a rename would remove it.
    struct stat info {};
    if (::stat(QFile::encodeName(FFilePath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw ERegistryException(
            QStringLiteral("The settings are not saved: %1 is not a regular file").arg(FFilePath).toStdString());

    if (FKeepAside) {
        // What could not be read stays for the user, under a name no later save takes.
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
    }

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
    if (file.write(data) != data.size() || !CommitWholeFile(file))
        refuse(file.errorString());
    SetModified(false);
}
