#pragma once
// Shows that long work runs: the busy cursor over the whole program and, in the status bar
// of the main window the work was started from, what is being done. Both go when the
// scope ends.
#include <QPointer>
#include <QString>

class QStatusBar;
class QWidget;

class TBusyScope {
public:
    TBusyScope(QWidget* from, const QString& text);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    QPointer<QStatusBar> FStatus;
    QString FText;
};
