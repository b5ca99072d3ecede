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

    // The handler of unhandled exceptions; unset, AppException with the widget box.
    TExceptionHandler OnException;

    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs deliver; an exception leaving it goes to handler (unset: AppException with the
// widget message box) and the event counts as handled.
bool DeliverGuarded(const std::function<bool()>& deliver, const TExceptionHandler& handler);

// Qt's own dialogs and buttons (file, colour and font dialogs, box buttons) speak Russian:
// installs Qt's Russian translation from Qt's translations folder. False when it is missing.
bool InstallQtTranslation(QCoreApplication& app);
