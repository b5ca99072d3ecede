#pragma once
// SIGTERM, SIGINT and SIGHUP (the terminal closing; not when started with nohup) close a
// window the normal way (its close handler, then the end of the event loop), as the end of
// a desktop session would: the settings are written and the services freed in order.
// Installed before the first box of start-up can show: a signal then closes the boxes that
// wait for an answer, and start-up tells the program to end.
#include <QObject>

class QSocketNotifier;
class QWidget;

class TSignalClose : public QObject {
public:
    // Installs the handlers; the previous ones come back when this object goes, unless
    // told to ignore the signals from then on.
    explicit TSignalClose(QWidget* window = nullptr);
    ~TSignalClose() override;

    // For the one that lives as long as the program: when it goes the program is ending,
    // and a signal then must not kill the process and replace the status its end decided.
    void IgnoreAfterwards() { FIgnoreAfterwards = true; }

    // The window a signal closes once start-up is over.
    void SetWindow(QWidget* window) { FWindow = window; }
    // A signal came: the program is to end the normal way.
    bool Requested() const { return FRequested; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Close();

    QWidget* FWindow;
    QSocketNotifier* FNotifier = nullptr;
    bool FRequested = false;
    bool FIgnoreAfterwards = false;
};
