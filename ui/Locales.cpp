/*
 * Lists the entries in one folder whose names fit the language-file mask and shows each name and
 * full path in its own box; the object keeps nothing.
 */
#include "ui/Locales.h"

#include "platform/MessageBox.h"

#include <QDir>

TLocales::TLocales(IMessageBox& boxes, const QString& folder, const QString& caption)
{
    // QDir with an empty path would scan the current directory, so no folder means no boxes.
    if (folder.isEmpty())
        return;
    // Without QDir::CaseSensitive the mask matches in any letter case.
    const QDir dir(folder);
    const QStringList entries = dir.entryList({QStringLiteral("Vestrel_*.loc")},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        boxes.Show(entry + QStringLiteral(": ") + dir.filePath(entry), caption, TMsgButtons::Ok, TMsgIcon::None);
}
