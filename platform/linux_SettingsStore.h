#pragma once
// The settings store kept in a registry export file, by default
// $XDG_CONFIG_HOME/Holmbridge/Vestrel.reg (~/.config when the variable is unset). The file
// is read once when the store is created and written whole by Flush, through a temporary
// file renamed over it, so a crash never leaves half a file. A file that could not be read
// whole is first kept beside it under a name of its own (Vestrel.reg.damaged, then
// Vestrel.reg.damaged.1, ...), so that nothing in it is lost; so is a file holding a value
// that a reader could not take, before a save drops or changes that value. The same bytes
// are kept once. A settings path that names no regular file (a named pipe, device, socket
// or folder), a link that points to itself, or a file whose read does not end within a few
// seconds (/proc/kmsg, a share that does not answer) is reported, never waited on longer,
// and neither kept aside nor replaced. A save keeps the owner and mode of the file it
// replaces (root saving another user's settings leaves them that user's), and fails rather
// than give the file another owner.
#include "platform/SettingsTree.h"

#include <QStringList>

class LinuxSettingsStore final : public TTreeSettingsStore {
public:
    explicit LinuxSettingsStore(const QString& filePath = DefaultPath());

    static QString DefaultPath();

    const QString& FilePath() const { return FFilePath; }
    // Why nothing of the file could be read (it was then taken as empty); empty when it was
    // read, whole or in part, or did not exist.
    const QString& LoadError() const { return FLoadError; }
    // What of the file was skipped, one line each ("line 5, "Computers": invalid dword"),
    // the number of any more past those as the last; empty when it was read whole.
    const QStringList& SkippedLines() const { return FSkippedLines; }
    // The name the file as it was found is kept under, once a save has kept it.
    const QString& KeptAside() const { return FKeptAside; }

    // Raises ERegistryException also when a file that is not regular lies at the path.
    void Flush() override;

private:
    void Read();

    QString FFilePath;
    QString FLoadError;
    QStringList FSkippedLines;
    QString FKeptAside;
    // Not all of the file was read: it is kept beside before the first save replaces it.
    bool FKeepAside = false;
    // Why the file found at the path is never saved over (a named pipe, a link to itself, a
    // file whose read did not end); empty when it may be.
    QString FLeftAsIs;
    // The longest start-up waits for the file.
    static constexpr int kReadWaitMs = 3000;
};
