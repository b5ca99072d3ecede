#include "ui/BusyCursor.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

TBusyScope::TBusyScope(QWidget* from, const QString& text) : FText(text)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* window = from ? qobject_cast<QMainWindow*>(from->window()) : nullptr;
    if (window && window->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        FStatus = window->statusBar();
        FStatus->showMessage(FText);
        // The work holds the event loop: the text is painted now or not at all.
        if (FStatus->isVisible())
            FStatus->repaint();
    }
}

TBusyScope::~TBusyScope()
{
    if (FStatus && FStatus->currentMessage() == FText)
        FStatus->clearMessage();
    QApplication::restoreOverrideCursor();
}
