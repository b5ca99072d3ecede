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

// Picks File in the next modal window, a file dialog. A question of Qt's own about
// replacing the file, which would be the next modal window, is counted and answered: Yes
// when Replace, else declined. A dialog that stays open after the pick is counted in
// LeftOpen and cancelled.
inline void PickInNextFileDialog(const QString& file, bool replace, int& questions, int* leftOpen = nullptr)
{
    DriveNextModal([file, replace, &questions, leftOpen](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QTimer::singleShot(200, [replace, &questions] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++questions;
                if (QAbstractButton* yes = box->button(QMessageBox::Yes); replace && yes)
                    yes->click();
                else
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
}

// Clicks a Browse button and picks File in the file dialog it opens, declining a question
// about replacing it, as PickInNextFileDialog does.
inline void BrowseAndPick(QAbstractButton* browse, const QString& file, int& questions, int* leftOpen = nullptr)
{
    PickInNextFileDialog(file, false, questions, leftOpen);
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
