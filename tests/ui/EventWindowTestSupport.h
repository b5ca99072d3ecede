#pragma once
// Reading back what an event window shows and what it saved.
#include "capture/VestrelItem.h"
#include "ui/lists/uItemsViewDlg.h"

#include <QFile>
#include <QStringList>

// Resources of the lines of an event file, in file order.
inline QStringList FileResources(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QStringList resources;
    for (;;) {
        bool ok = false;
        auto item = TVestrelItem::CreateFromStream(file, ok);
        if (!ok)
            break;
        resources << item->Resource;
    }
    return resources;
}

// Resources of the window's rows, top to bottom.
inline QStringList Rows(const TItemsViewDlg& dlg)
{
    QStringList rows;
    for (int r = 0; r < const_cast<TItemsViewDlg&>(dlg).Model().rowCount(); ++r)
        rows << dlg.RowToItem(r).Resource;
    return rows;
}
