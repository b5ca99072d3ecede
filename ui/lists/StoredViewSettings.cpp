/*
 * Reads and writes an event view's layout values in the registry: the column set, the sort column
 * and direction, and one width per column. A stored width is taken only when StoredAs reports it
 * as an integer, and each width read sets its column's bit in ChosenWidths. Writing stores every
 * value, with widths from StoredColumnWidth.
 */
#include "ui/lists/StoredViewSettings.h"

#include "platform/SettingsStore.h"

#include <QFontMetrics>

namespace {

// Indexed by column id. Entry 0 is null and both loops start at 1, so column 0 keeps no width.
const char* const kWidthNames[kColumnIdCount] = {
    nullptr, "TimestampWidth", "SrcWidth", "SrcMACWidth", "DestWidth", "DestMACWidth", "ActionWidth", "ResourceWidth"};

} // namespace

void ReadViewSettings(TRegistry& reg, TItemsViewSettings& settings)
{
    // Longer data is reported at start-up and the default kept; empty data leaves the set as it is.
    ReadStoredBinary(reg, QStringLiteral("Columns"), &settings.Columns, 1);
    ReadStoredInteger(reg, QStringLiteral("OrderColumn"), settings.OrderColumn);
    // Anything below -1 would index nothing; treat it as unsorted.
    if (settings.OrderColumn < -1)
        settings.OrderColumn = -1;
    ReadStoredBool(reg, QStringLiteral("OrderAsc"), settings.OrderAsc);
    for (int id = 1; id < kColumnIdCount; ++id)
        if (StoredAs(reg, QString::fromLatin1(kWidthNames[id]), TRegDataType::rdInteger)) {
            settings.ColumnWidths[id] = reg.ReadInteger(QString::fromLatin1(kWidthNames[id]));
            // Column id 3, for example, sets bit 8.
            settings.ChosenWidths |= 1u << id;
        }
}

void WriteViewSettings(TRegistry& reg, const TItemsViewSettings& settings)
{
    reg.WriteBinaryData(QStringLiteral("Columns"), &settings.Columns, 1);
    reg.WriteInteger(QStringLiteral("OrderColumn"), settings.OrderColumn);
    reg.WriteBool(QStringLiteral("OrderAsc"), settings.OrderAsc);
    // Measured once from the list font and reused for every column's width.
    const QFontMetrics listMetrics(ItemsListFont());
    for (int id = 1; id < kColumnIdCount; ++id)
        reg.WriteInteger(QString::fromLatin1(kWidthNames[id]), StoredColumnWidth(settings, id, listMetrics));
}
