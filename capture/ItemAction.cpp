/*
 * Keeps the padded action names used in event lines and trims them for display.
 */
#include "capture/ItemAction.h"

const char* const ActionNames[kItemActionCount] = {
    "Open      ", "CreateDir ", "DeleteDir ", "Delete    ", "Share     ",
};

QString ActionDisplayName(TItemAction action)
{
    const auto index = static_cast<unsigned>(action);
    // An out-of-range value gives a null string.
    if (index >= kItemActionCount)
        return QString();
    return QString::fromLatin1(ActionNames[index]).trimmed();
}
