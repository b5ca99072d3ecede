/*
 * Routes every delivered event through DeliverGuarded, so an exception thrown by a receiver
 * reaches OnException instead of crossing Qt's event loop; HandleUnhandledException sends
 * exceptions caught elsewhere through the same fallback. The constructor installs the window
 * fitter once for the whole application.
 */
#include "ui/VestrelApplication.h"

#include "ui/ScreenFit.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

TVestrelApplication::TVestrelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Parented to the application, the fitter lives as long as it does and sees the events of
    // every widget.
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
        // An explicit handler takes precedence; otherwise the running application's OnException is
        // tried, and with neither the process terminates.
        if (handler) {
            handler(std::current_exception());
            return true;
        }
        const auto* app = dynamic_cast<TVestrelApplication*>(QCoreApplication::instance());
        if (!app || !app->OnException)
            std::terminate();
        app->OnException(std::current_exception());
        return true;
    }
}

void HandleUnhandledException(const std::exception_ptr& exception)
{
    const auto* app = dynamic_cast<const TVestrelApplication*>(QCoreApplication::instance());
    DeliverGuarded([&]() -> bool { std::rethrow_exception(exception); }, app ? app->OnException : TExceptionHandler());
}

bool InstallQtTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // The file searched for is qtbase_ plus the locale's name in Qt's translations folder; a
    // failed load deletes the translator so nothing is installed.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
