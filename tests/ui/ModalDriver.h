#pragma once
// Drives a modal dialog from inside its own event loop: the driver runs on the dialog as
// soon as it is shown; a dialog the driver leaves open is rejected after a while, so a
// failing test never hangs.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

inline void DriveNextModal(std::function<void(QWidget*)> driver)
{
    QTimer::singleShot(0, [driver = std::move(driver)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        QTimer::singleShot(5000, modal, [modal] {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        driver(modal);
    });
}

// Gives a shown window the keyboard, as a click on it would, so key presses go to its
// focused control.
inline bool MakeActive(QWidget* window)
{
    window->activateWindow();
    for (int i = 0; i < 100 && QApplication::activeWindow() != window; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return QApplication::activeWindow() == window;
}
