#pragma once
// The program's file dialogs. Always Qt's own dialog, with an icon provider that tells a
// file's type by its name alone: the default one reads the start of each file listed, on
// the window's thread, and a file whose read never returns (/proc/kmsg, a file on a hung
// share) would freeze the window for good, SIGTERM included.
#include <QFileDialog>
#include <QString>

#include <functional>

class IMessageBox;
class QWidget;

namespace FileDialogs {

// Each returns the chosen path, or an empty string when the dialog was cancelled.
QString AskOpenFileName(QWidget* parent, const QString& start);
QString AskSaveFileName(QWidget* parent, const QString& start, QFileDialog::Options options = {});
QString AskExistingDirectory(QWidget* parent, const QString& start);

// A save-type dialog for a log. A log is appended to, so a file that exists is not replaced:
// before it is chosen, ChooseExisting is asked with its path, and a No leaves the dialog
// open for another choice.
QString AskLogFileName(QWidget* parent, const QString& start, const std::function<bool(const QString&)>& chooseExisting);

// The question before an existing file becomes a log, through Boxes: true for Yes.
bool ChooseExistingLog(IMessageBox& boxes, const QString& file);

// Whether a save must leave File alone: a name that exists and is no regular file (a named
// pipe, a device, a folder, or a link to one) would be replaced by the saved file. Told in a
// box through Boxes.
bool RefuseSaveOver(IMessageBox& boxes, const QString& file);

} // namespace FileDialogs
