#include "ui/FileDialogs.h"

#include "platform/MessageBox.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

namespace {

// Icons and type names from file names only. Folders, drives and anything that is no
// regular file are left to Qt, which draws them from what a stat says.
class TNameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QFileIconProvider::icon(Drive);
        if (info.isDir())
            return QFileIconProvider::icon(Folder);
        const QIcon plain = QFileIconProvider::icon(File);
        if (!info.isFile())
            return plain;
        const QMimeType type = TypeByName(info);
        return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), plain));
    }

    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType type = TypeByName(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    QMimeType TypeByName(const QFileInfo& info) const
    {
        return FTypes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase FTypes;
};

// Opens in start's folder with start's file name filled in, or in start itself when it is
// a folder, as Qt's own static functions do.
void StartAt(QFileDialog& dialog, const QString& start)
{
    if (start.isEmpty())
        return;
    const QFileInfo info(start);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
        return;
    }
    if (QFileInfo(info.absolutePath()).isDir())
        dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
}

// Qt's dialog that can ask before a file that exists is taken; a No leaves it open.
class TAskingFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    std::function<bool(const QString&)> ChooseExisting;

    void accept() override
    {
        // A typed folder name opens the folder; only a file is a choice to ask about.
        const QFileInfo chosen(selectedFiles().value(0));
        if (ChooseExisting && chosen.exists() && !chosen.isDir() && !ChooseExisting(chosen.absoluteFilePath()))
            return;
        QFileDialog::accept();
    }
};

// A dialog set up by configure, with the provider living longer than the dialog.
template <class TConfigure>
QString Run(QWidget* parent, const QString& start, TConfigure configure)
{
    TNameOnlyIconProvider names;
    TAskingFileDialog dialog(parent);
    // The provider only reaches the dialog's model when the dialog is Qt's own, and must
    // be there before the first file is looked at: selecting one fills in its row at once.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&names);
    configure(dialog);
    StartAt(dialog, start);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

namespace FileDialogs {

QString AskOpenFileName(QWidget* parent, const QString& start)
{
    return Run(parent, start, [](QFileDialog& dialog) { dialog.setFileMode(QFileDialog::ExistingFile); });
}

QString AskSaveFileName(QWidget* parent, const QString& start, QFileDialog::Options options)
{
    return Run(parent, start, [options](QFileDialog& dialog) {
        dialog.setOptions(options | QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    });
}

QString AskLogFileName(QWidget* parent, const QString& start, const std::function<bool(const QString&)>& chooseExisting)
{
    return Run(parent, start, [&chooseExisting](TAskingFileDialog& dialog) {
        // Qt's own question would offer to replace the file, which a log never does.
        dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.ChooseExisting = chooseExisting;
    });
}

bool ChooseExistingLog(IMessageBox& boxes, const QString& file)
{
    const QString text = QStringLiteral("Файл \"%1\" уже существует.\n"
                                        "События будут дописываться в его конец, а то, что в нём уже есть, не изменится.\n"
                                        "Вести журнал в этом файле?")
                             .arg(file);
    return boxes.Show(text, QStringLiteral("Vestrel"), TMsgButtons::YesNo, TMsgIcon::Question) == TMsgResult::Yes;
}

QString AskExistingDirectory(QWidget* parent, const QString& start)
{
    return Run(parent, start, [](QFileDialog& dialog) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setFileMode(QFileDialog::Directory);
    });
}

} // namespace FileDialogs
