#pragma once
// File checks that Qt does not offer: which file an open log still writes to, opening a
// chosen file for reading or appending without blocking on a named pipe or device, whether
// a name may be replaced by a saved file, reading a file whole without waiting long on one
// whose read never ends, telling two files of the same bytes, making a folder with the
// reason when it cannot be made, replacing a file only with a whole new one, and the
// system's reason for a failed call.
#include <QString>

class QFile;
class QSaveFile;

// The system's text for an errno value, in the user's language.
QString SystemReason(int error);

// Makes the folder Path and its missing parents, as "mkdir -p" does. 0, or the errno value
// of the step that failed (EROFS, EACCES, ENOSPC, ENOTDIR when a part is a file, ...).
int MakeFolderPath(const QString& path);

// Why File cannot be replaced by a file written beside it and renamed over it: the errno
// value of the write check of the file (when it exists) or of its folder; 0 when both pass.
int ReplaceRefusal(const QString& file);

// Whether Path names something that exists and is no regular file, a link followed to what
// it points at: a named pipe, a device, a socket or a folder. A save renames its new file
// over the name, and would put it in the place of that thing.
bool NamesNonRegularFile(const QString& path);

// Commits File only when every byte reached the disk: QSaveFile's commit drops a failure
// of its own last flush (a full disk) and would rename a short or empty file over the old
// one. False with File's error set otherwise; the old file is then left as it was.
bool CommitWholeFile(QSaveFile& file);

// Whether Path names the very file that the open descriptor refers to; false when the
// path is gone or now names another file (one renamed over it by a save, say).
bool PathNamesOpenFile(const QString& path, int handle);

enum class TOpenForReading {
    Opened,
    NotRegular, // a named pipe, device, socket or folder: not opened
    Failed,     // Error holds the system's reason
};

// Opens File's name for reading when it is a regular file. The check is made on the opened
// descriptor, so a pipe swapped in meanwhile cannot block the caller either.
TOpenForReading OpenRegularFileForReading(QFile& file, QString& error);

// Opens Path for appending, creating it when missing, when it is a regular file: Handle gets
// the descriptor (read and write when the file may be read, else write only). Opened
// without waiting and checked on the opened descriptor: writes to a named pipe or a device
// can wait for good, for a reader that never comes.
enum class TOpenForAppending {
    Opened,
    NotRegular, // a named pipe, device, socket or folder, or a link to one: not opened
    Failed,     // Error holds the system's reason
};
TOpenForAppending OpenRegularFileForAppending(const QString& path, int& handle, bool& readable, QString& error);

enum class TReadWhole {
    Read,
    NotRegular, // a named pipe, device, socket or folder: not opened
    TooLarge,   // more than the limit
    Endless,    // its read did not end in the time given: left to itself
    Failed,     // Error holds the errno value
};

// Reads the regular file Path whole into Data, holding the caller no longer than WaitMs: a
// file that says its data is still to come (/proc/kmsg) or whose read does not return (a
// file on a hung share) is given up, its read left to a thread of its own. Limit: the
// largest size taken.
TReadWhole ReadRegularFileWithin(const QString& path, qsizetype limit, int waitMs, QByteArray& data, int& error);

// Whether the file at Path (links followed) holds the same bytes as the one at Other: the
// same file, or regular files of the same size and content.
bool SameFileBytes(const QString& path, const QString& other);
