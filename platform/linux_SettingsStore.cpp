#include "platform/linux_SettingsStore.h"

#include "platform/SettingsFile.h"
#include "platform/linux_FileAccess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

LinuxSettingsStore::LinuxSettingsStore(const QString& filePath) : FFilePath(filePath)
{
    QFile file(FFilePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FLoadError = QStringLiteral("%1: %2").arg(FFilePath, file.errorString());
    } else if (file.size() > kMaxSettingsFileSize) {
        FLoadError = QStringLiteral("%1: file too large").arg(FFilePath);
    } else {
        TSettingsFileResult result = ParseSettingsFile(file.readAll());
        if (result.Error.isEmpty())
            ReplaceRoot(std::move(result.Root));
        else
            FLoadError = QStringLiteral("%1: %2").arg(FFilePath, result.Error);
    }
    if (!FLoadError.isEmpty()) {
        FKeepDamagedFile = true;
        qWarning().noquote() << "Settings file not read, defaults used:" << FLoadError;
    }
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

    if (FKeepDamagedFile && QFile::exists(FFilePath)) {
        // Keep what could not be read for the user, rather than overwriting it silently.
        const QString aside = FFilePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (!QFile::rename(FFilePath, aside))
            throw ERegistryException(QStringLiteral("Cannot move the damaged settings file %1 aside").arg(FFilePath).toStdString());
    }
    FKeepDamagedFile = false;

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
