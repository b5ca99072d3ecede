#pragma once
// The program's file dialogs. Always Qt's own dialog, with an icon provider that tells a
// file's type by its name alone: the default one reads the start of each file listed, on
// the window's thread, and a file whose read never returns (/proc/kmsg, a file on a hung
// share) would freeze the window for good, SIGTERM included.
#include <QFileDialog>
#include <QString>

class QWidget;

namespace FileDialogs {

// Each returns the chosen path, or an empty string when the dialog was cancelled.
QString AskOpenFileName(QWidget* parent, const QString& start);
QString AskSaveFileName(QWidget* parent, const QString& start, QFileDialog::Options options = {});
QString AskExistingDirectory(QWidget* parent, const QString& start);

} // namespace FileDialogs
