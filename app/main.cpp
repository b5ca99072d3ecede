// The program entry: the application object, the main window, the message loop.
#include "app/VestrelEnv.h"
#include "platform/CrashLog.h"
#include "ui/SignalClose.h"
#include "ui/VestrelApplication.h"
#include "ui/main/uMainForm.h"

#include <exception>
#include <memory>

namespace {

// The exit status of a run whose settings could not be written at its end (1 is a
// start-up or shutdown that failed).
constexpr int kSettingsNotSavedStatus = 2;

int ProgramMain(int argc, char** argv)
{
    TVestrelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vestrel"));

    InstallQtTranslation(app);
    // Before anything can show a box: a signal during start-up still ends the normal way.
    TSignalClose signalClose;
    // Until the process is gone: the status is the one its close decides.
    signalClose.IgnoreAfterwards();
    TVestrelEnv env;
    // The process-wide boxes, which outlive env and the window.
    app.OnException = [&boxes = env.Boxes()](const std::exception_ptr& e) { AppException(e, boxes); };
    auto form = std::make_unique<TMainForm>(env);
    if (!form->FormCreate()) {
        // The services are freed in order; the program ends with a failure status.
        form.reset();
        return 1;
    }
    signalClose.SetWindow(form.get());
    int status = 0;
    if (signalClose.Requested()) {
        // Ended during start-up: closed as if it had been shown.
        form->close();
    } else {
        form->show();
        status = app.exec();
    }
    try {
        form->FormDestroy();
    } catch (const std::exception&) {
        // Its box has been shown.
        return 1;
    }
    if (form->SettingsSaveFailed() && status == 0)
        status = kSettingsNotSavedStatus;
    form.reset();
    StopExceptionTracking();
    return status;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The session bus library keeps a buffer for the process's life (a desktop's accessibility
// and tray connect to the bus): no leak of ours, and the leak checker would fail every run
// on it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv);
}
