#pragma once
// The application object: the widget application plus the boundary at which an exception
// leaving an event handler, a timer or an action is caught and handed to the
// application-wide handler, instead of crossing Qt's event loop; every window it shows
// fits its screen (ScreenFit).
#include <QApplication>

#include <exception>
#include <functional>

using TExceptionHandler = std::function<void(const std::exception_ptr&)>;

class TVestrelApplication : public QApplication {
public:
    TVestrelApplication(int& argc, char** argv);

    // The handler of unhandled exceptions, set by the program's composition.
    TExceptionHandler OnException;

    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs deliver; an exception leaving it goes to handler (unset: the application's
// OnException; with neither, the program ends as for any exception nobody handles) and the
// event counts as handled.
bool DeliverGuarded(const std::function<bool()>& deliver, const TExceptionHandler& handler);

// Hands an exception caught where Qt called our code (a model read, painting, a widget's
// slot), so that it unwound through none of Qt's frames, to the application-wide handler:
// the running TVestrelApplication's, as notify would.
void HandleUnhandledException(const std::exception_ptr& exception);

// Qt's own dialogs and buttons (file, colour and font dialogs, box buttons) speak Russian:
// installs Qt's Russian translation from Qt's translations folder. False when it is missing.
bool InstallQtTranslation(QCoreApplication& app);
