#include "ui/FileDialogs.h"

#include "platform/MessageBox.h"
#include "platform/linux_FileAccess.h"

#include <QDateTime>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
#include <QXmlStreamReader>

#include <algorithm>
#include <initializer_list>

namespace {

// A type's Russian description from the shared MIME database's own file for that type; empty
// when it gives none. QMimeType::comment speaks the default locale's language only, and the
// program speaks Russian whatever the system's locale is.
QString RussianComment(const QMimeType& type)
{
    QFile file(QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime/%1.xml").arg(type.name())));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("comment")
            && xml.attributes().value(QLatin1String("xml:lang")) == QLatin1String("ru"))
            return xml.readElementText().trimmed();
    return {};
}

// Icons and type names from file names only; folders, drives and anything that is no regular
// file are drawn by Qt from what a stat says. The type names are Russian: Qt's own ones are
// English, and its Russian catalogue has no texts for them.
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
        if (info.isRoot())
            return QStringLiteral("Диск");
        if (info.isDir())
            return QStringLiteral("Папка");
        if (info.isSymLink() && !info.exists())
            return QStringLiteral("Ссылка");
        if (!info.isFile())
            return QStringLiteral("Особый файл");
        const QMimeType type = TypeByName(info);
        // The default type is no description: "unknown" says less than the file's suffix.
        const QString comment = type.isDefault() ? QString() : CommentOf(type);
        if (!comment.isEmpty())
            return comment;
        const QString suffix = info.suffix().toUpper();
        return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл %1").arg(suffix);
    }

private:
    QMimeType TypeByName(const QFileInfo& info) const
    {
        return FTypes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    // Each type's file is read once a dialog.
    QString CommentOf(const QMimeType& type) const
    {
        const QMutexLocker lock(&FCommentsLock);
        auto known = FComments.constFind(type.name());
        if (known == FComments.cend())
            known = FComments.insert(type.name(), RussianComment(type));
        return *known;
    }

    QMimeDatabase FTypes;
    mutable QMutex FCommentsLock;
    mutable QHash<QString, QString> FComments;
};

// The detail view's size, type and date columns as wide as their texts: Qt sizes them for
// short English samples, and Russian headers, dates and types come out cut. They only grow,
// as rows arrive; the user may still widen or narrow them.
class TDetailColumns final : public QObject {
public:
    enum TColumn { Size = 1, Type = 2, Date = 3 };

    explicit TDetailColumns(QTreeView* view) : QObject(view), FView(view)
    {
        Widen(Size, SizeSamples());
        Widen(Date, DateSamples());
        for (int column : {Size, Type, Date})
            Widen(column, {});
        QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &TDetailColumns::FitRows);
        connect(model, &QAbstractItemModel::dataChanged, this, &TDetailColumns::FitRows);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TDetailColumns::FitRows);
    }

private:
    void FitRows()
    {
        for (int column : {Size, Type, Date})
            if (!FView->isColumnHidden(column))
                Widen(column, {}, static_cast<QAbstractItemView*>(FView)->sizeHintForColumn(column));
    }

    // At least as wide as the header's caption, each of Samples and Least.
    void Widen(int column, const QStringList& samples, int least = 0)
    {
        QHeaderView* header = FView->header();
        const int margins = 2 * (FView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FView) + 1);
        int width = std::max(least, header->sectionSizeHint(column));
        for (const QString& sample : samples)
            width = std::max(width, FView->fontMetrics().horizontalAdvance(sample) + margins);
        if (width > header->sectionSize(column))
            header->resizeSection(column, width);
    }

    // Sizes as Qt writes them in the system's language, the longest of each unit.
    static QStringList SizeSamples()
    {
        QStringList samples;
        qint64 unit = 1;
        for (int power = 0; power < 6; ++power, unit *= 1024)
            samples << QLocale::system().formattedDataSize(unit * 1024 - 1);
        return samples;
    }

    // Modification times as Qt writes them, with every month and both halves of the day.
    static QStringList DateSamples()
    {
        QStringList samples;
        for (int month = 1; month <= 12; ++month)
            for (int hour : {10, 22})
                samples << QLocale::system().toString(QDateTime(QDate(2000, month, 28), QTime(hour, 58, 58)), QLocale::ShortFormat);
        return samples;
    }

    QTreeView* FView;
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
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        new TDetailColumns(details);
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

bool RefuseSaveOver(IMessageBox& boxes, const QString& file)
{
    if (!NamesNonRegularFile(file))
        return false;
    boxes.Show(QStringLiteral("\"%1\" не является обычным файлом. Сохранить можно только в обычный файл, \"%1\" оставлен "
                              "без изменений.")
                   .arg(file),
        QStringLiteral("Vestrel"), TMsgButtons::Ok, TMsgIcon::Error);
    return true;
}

QString AskExistingDirectory(QWidget* parent, const QString& start)
{
    return Run(parent, start, [](QFileDialog& dialog) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setFileMode(QFileDialog::Directory);
    });
}

} // namespace FileDialogs
