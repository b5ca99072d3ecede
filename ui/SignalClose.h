#pragma once
// SIGTERM and SIGINT close a window the normal way (its close handler, then the end of the
// event loop), as the end of a desktop session would: the settings are written and the
// services freed in order.
#include <QObject>

class QSocketNotifier;
class QWidget;

class TSignalClose : public QObject {
public:
    // Installs the handlers; the previous ones come back when this object goes.
    explicit TSignalClose(QWidget* window);
    ~TSignalClose() override;

private:
    QWidget* FWindow;
    QSocketNotifier* FNotifier = nullptr;
};
