/*
 * Keeps the entries sorted by CompareTextIgnoreCase so that Find can binary search them, and
 * converts between colour values and QColor. Add inserts at the index Find returns, which keeps
 * the order. Name, Colour and Delete check their index with CheckListIndex before touching the
 * vector.
 */
#include "ui/lists/HighlightList.h"

#include "platform/ListErrors.h"
#include "platform/TextCompare.h"

QColor ColorOfRef(TColorRef colour, const QPalette& palette)
{
    // A top byte of all ones marks a system colour: its low byte picks a palette role, and unknown
    // ones get Window.
    if ((colour & 0xFF000000u) == 0xFF000000u) {
        switch (colour & 0xFFu) {
        case 5: return palette.color(QPalette::Base);          // window
        case 8: return palette.color(QPalette::Text);          // window text
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);       // button face
        case 22: return palette.color(QPalette::Midlight);     // 3-D light
        default: return palette.color(QPalette::Window);
        }
    }
    // Red is the low byte, so 0x0000FF00 gives QColor(0, 255, 0).
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

TColorRef RefOfColor(const QColor& colour)
{
    // The top byte stays zero, so the result is never taken for a system colour.
    return TColorRef(colour.red()) | (TColorRef(colour.green()) << 8) | (TColorRef(colour.blue()) << 16);
}

bool THighlightList::Find(const QString& name, int& index) const
{
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = CompareTextIgnoreCase(FItems[std::size_t(mid)].Name, name);
        if (c < 0) {
            low = mid + 1;
        } else if (c > 0) {
            high = mid - 1;
        } else {
            index = mid;
            return true;
        }
    }
    // On a miss, low is the first entry after name. On an empty list it is 0.
    index = low;
    return false;
}

int THighlightList::IndexOf(const QString& name) const
{
    int index = -1;
    return Find(name, index) ? index : -1;
}

int THighlightList::Add(const QString& name, TColorRef colour)
{
    int index = 0;
    // An existing name keeps its old colour; the new colour is ignored.
    if (!Find(name, index))
        FItems.insert(FItems.begin() + index, TEntry {name, colour});
    return index;
}

void THighlightList::Delete(int index)
{
    CheckListIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

const QString& THighlightList::Name(int index) const
{
    CheckListIndex(index, Count());
    return FItems[std::size_t(index)].Name;
}

TColorRef THighlightList::Colour(int index) const
{
    CheckListIndex(index, Count());
    return FItems[std::size_t(index)].Colour;
}
