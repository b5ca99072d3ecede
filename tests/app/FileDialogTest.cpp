// The program's file dialogs over a folder holding a file whose read never returns (as
// /proc/kmsg does) and a FIFO without a writer. The built program on a real X server,
// driven with xdotool: its dialog draws itself without reading any file, the window keeps
// answering, and SIGTERM ends the program while the dialog is open. Each kind of dialog
// the program shows: it lists the folder without reading the file.
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
#include <QTemporaryDir>
#include <QThread>

#include "support/BuiltProgram.h"
#include "support/StalledFileMount.h"
#include "support/XDesktop.h"
#include "ui/ModalDriver.h"
#include "ui/FileDialogs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

namespace {

TEST(FileDialogTest, AFileThatNeverAnswersNeitherFreezesTheDialogNorKeepsSigtermOut)
{
    if (const std::string missing = MissingForTheDesktop(); !missing.empty())
        GTEST_SKIP() << missing;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath("stalled");
    ASSERT_TRUE(QDir().mkpath(folder));
    TXDesktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.Start(why)) << why;
    QProcessEnvironment env = ProgramEnvironment(desktop.Env, QStringLiteral("xcb"), QDir(home.path()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The Open dialog starts in the working folder.
    program.setWorkingDirectory(folder);
    const TStopOnExit stopper(program);
    // Goes before the program is stopped: the reads it holds fail then, so a program
    // caught in one can end.
    TStalledFileMount mount;
    if (!mount.Mount(folder.toStdString(), why))
        GTEST_SKIP() << why;
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const qint64 pid = program.processId();
    const QString main = desktop.Find(QStringLiteral("^Vestrel$"));
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";

    // Ctrl+O opens the dialog; it lists the folder and draws its rows meanwhile.
    const auto openDialog = [&] {
        desktop.Tool({"windowactivate", "--sync", main, "key", "ctrl+o"});
        const QString dialog = desktop.Find(QStringLiteral("^Открыть$"));
        // Listed and drawn: a read of the file would hold the program in it for good.
        EXPECT_TRUE(WaitFor([&] { return mount.Listings() > 0; })) << "the dialog did not list the folder";
        EXPECT_TRUE(WaitUntilIdle(pid, 60000)) << "the program hangs";
        return dialog;
    };
    const QString dialog = openDialog();
    ASSERT_FALSE(dialog.isEmpty()) << "no file dialog showed";
    EXPECT_GT(mount.Listings(), 0) << "the dialog did not list the folder";

    // Still answering: Escape closes the dialog.
    desktop.Tool({"windowactivate", "--sync", dialog, "key", "Escape"}, 5000);
    EXPECT_TRUE(WaitFor([&] { return !desktop.Windows(pid, true).contains(dialog); })) << "the dialog froze";
    EXPECT_EQ(mount.Reads(), 0) << "the dialog read a file to draw it";

    // SIGTERM while the dialog is open ends the program the normal way.
    ASSERT_FALSE(openDialog().isEmpty()) << "no file dialog showed the second time";
    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000)) << "SIGTERM did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_EQ(mount.Reads(), 0) << "the dialog read a file to draw it";
}

// Each kind of file dialog the program shows lists the folder and types its files by name:
// the file's reads are answered here, and counted.
TEST(FileDialogTest, EveryKindOfFileDialogTypesFilesByTheirNamesOnly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath("watched");
    ASSERT_TRUE(QDir().mkpath(folder));
    TStalledFileMount mount(true);
    std::string why;
    if (!mount.Mount(folder.toStdString(), why))
        GTEST_SKIP() << why;
    const QString file = folder + QStringLiteral("/") + QString::fromLatin1(TStalledFileMount::kFileName);
    const std::pair<const char*, std::function<QString()>> kinds[] = {
        {"open", [&] { return FileDialogs::AskOpenFileName(nullptr, folder); }},
        {"save", [&] { return FileDialogs::AskSaveFileName(nullptr, folder); }},
        {"save over the file", [&] { return FileDialogs::AskSaveFileName(nullptr, file, QFileDialog::DontConfirmOverwrite); }},
        {"folder", [&] { return FileDialogs::AskExistingDirectory(nullptr, folder); }},
    };
    for (const auto& [name, ask] : kinds) {
        SCOPED_TRACE(name);
        const int listings = mount.Listings();
        bool ownDialog = false;
        DriveNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
            // Time to list the folder and draw its rows.
            QTimer::singleShot(1000, dialog, &QDialog::reject);
        });
        EXPECT_TRUE(ask().isEmpty());
        EXPECT_TRUE(ownDialog) << "not Qt's own dialog";
        EXPECT_GT(mount.Listings(), listings) << "the folder was not listed";
        EXPECT_EQ(mount.Reads(), 0) << "the dialog read a file to draw it";
    }
}

// Qt's user settings (QtProject.conf) in Folder while it lives.
class TUserSettingsIn {
public:
    explicit TUserSettingsIn(const QString& folder) { SetPath(folder); }
    ~TUserSettingsIn() { SetPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)); }
    TUserSettingsIn(const TUserSettingsIn&) = delete;
    TUserSettingsIn& operator=(const TUserSettingsIn&) = delete;

private:
    static void SetPath(const QString& folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
};

// The Open dialog's detail view over a folder, a text file, a file of a suffix no type has and
// a file without a suffix: Russian type names, and no size, type or date cut short.
TEST(FileDialogTest, TheDetailViewNamesTypesInRussianAndShowsItsTextsWhole)
{
    QTemporaryDir folder, settings;
    ASSERT_TRUE(folder.isValid() && settings.isValid());
    // Qt keeps the dialog's column widths in the user's settings, which other runs have left:
    // the widths of a first start, in a settings folder of the test's own.
    const TUserSettingsIn ownSettings(settings.path());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("архив")));
    for (const char* name : {"notes.txt", "data.zzq", "noext"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(123456, 'x'));
    }
    const std::map<QString, QString> expected {{QStringLiteral("архив"), QStringLiteral("Папка")},
        {QStringLiteral("data.zzq"), QStringLiteral("Файл ZZQ")}, {QStringLiteral("noext"), QStringLiteral("Файл")}};

    bool checked = false;
    DriveNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setViewMode(QFileDialog::Detail);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        const QAbstractItemModel* model = view->model();
        const auto row = [&](int r, int column) { return model->index(r, column, view->rootIndex()); };
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 3000 && model->rowCount(view->rootIndex()) < 4)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        ASSERT_EQ(model->rowCount(view->rootIndex()), 4);
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (int r = 0; r < 4; ++r) {
            const QString name = row(r, 0).data().toString();
            SCOPED_TRACE(name.toStdString());
            const QString type = row(r, 2).data().toString();
            if (const auto known = expected.find(name); known != expected.end()) {
                EXPECT_EQ(type.toStdString(), known->second.toStdString());
            }
            EXPECT_TRUE(type.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")))) << type.toStdString();
            EXPECT_FALSE(type.contains(QRegularExpression(QStringLiteral("^[A-Za-z ]+$")))) << type.toStdString();
            for (int column = 1; column <= 3; ++column) {
                const QString text = row(r, column).data().toString();
                EXPECT_LE(view->fontMetrics().horizontalAdvance(text) + margins, view->header()->sectionSize(column))
                    << "column " << column << " cuts " << text.toStdString();
            }
        }
        for (int column = 1; column <= 3; ++column)
            EXPECT_LE(view->header()->sectionSizeHint(column), view->header()->sectionSize(column))
                << "the caption of column " << column << " is cut";
        checked = true;
        dialog->reject();
    });
    EXPECT_TRUE(FileDialogs::AskOpenFileName(nullptr, folder.path()).isEmpty());
    EXPECT_TRUE(checked);
}

} // namespace
