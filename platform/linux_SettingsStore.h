#pragma once
// The settings store kept in a registry export file, by default
// $XDG_CONFIG_HOME/Holmbridge/Vestrel.reg (~/.config when the variable is unset). The file
// is read once when the store is created and written whole by Flush, through a temporary
// file renamed over it, so a crash never leaves half a file.
#include "platform/SettingsTree.h"

class LinuxSettingsStore final : public TTreeSettingsStore {
public:
    explicit LinuxSettingsStore(const QString& filePath = DefaultPath());

    static QString DefaultPath();

    const QString& FilePath() const { return FFilePath; }
    // Why the file could not be read (it was then taken as empty); empty when it was read
    // or did not exist.
    const QString& LoadError() const { return FLoadError; }

    void Flush() override;

private:
    QString FFilePath;
    QString FLoadError;
    // A damaged file is moved aside once before the first save replaces it.
    bool FKeepDamagedFile = false;
};
