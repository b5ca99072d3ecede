#include "ui/VestrelApplication.h"

#include "platform/CrashLog.h"
#include "ui/ScreenFit.h"
#include "ui/linux_MessageBox.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

TVestrelApplication::TVestrelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installEventFilter(new ScreenFit::TWindowFitter(this));
}

bool TVestrelApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, OnException);
}

bool DeliverGuarded(const std::function<bool()>& deliver, const TExceptionHandler& handler)
{
    try {
        return deliver();
    } catch (...) {
        if (handler)
            handler(std::current_exception());
        else
            AppException(std::current_exception(), LinuxMessageBox::Instance());
        return true;
    }
}

bool InstallQtTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
