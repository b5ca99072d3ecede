#pragma once
// Drives a modal dialog from inside its own event loop: the driver runs on the dialog as
// soon as it is shown; a dialog the driver leaves open is rejected after a while, so a
// failing test never hangs.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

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

// Clicks a Browse button and picks file in the file dialog it opens. A question of Qt's
// own about replacing the file, which would be the next modal window, is counted and
// declined. A dialog that stays open after the pick is counted in LeftOpen and cancelled.
inline void BrowseAndPick(QAbstractButton* browse, const QString& file, int& questions, int* leftOpen = nullptr)
{
    DriveNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++questions;
                box->reject();
            }
        });
        dialog->selectFile(file);
        QMetaObject::invokeMethod(dialog, "accept");
        if (leftOpen && dialog->isVisible()) {
            ++*leftOpen;
            dialog->reject();
        }
    });
    browse->click();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
