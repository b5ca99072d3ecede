#pragma once
// A user's click on the check box of a list's row, as the mouse gives it.
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyle>

inline void ClickCheckBox(QListWidget* list, int row)
{
    const QRect rect = list->visualItemRect(list->item(row));
    const int indicator = list->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    const QPoint at(rect.left() + 3 + indicator / 2, rect.center().y());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
}
