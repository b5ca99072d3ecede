// Every test program runs inside a Qt application, as the services expect: widgets where
// a display (or the offscreen platform) is there, a core application otherwise.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // What Qt and the libraries keep for the user (the file dialogs' history in
    // QtProject.conf, caches) goes to a folder of this run, not to the user's own; the
    // programs the tests start inherit it.
    QTemporaryDir user(QDir::tempPath() + QStringLiteral("/vestrel-test-user-XXXXXX"));
    if (!user.isValid())
        return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(name, QDir(user.path()).filePath(QString::fromLatin1(name).toLower()).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
