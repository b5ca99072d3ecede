#pragma once
// A sorted list of names without regard to case, each carrying a highlight colour; adding
// a name already present keeps the entry and its colour.
#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>
#include <vector>

// A colour value: 0x00BBGGRR for plain colours, 0xFF0000nn for system colour nn.
using TColorRef = std::uint32_t;

constexpr TColorRef clWhite = 0xFFFFFF;
constexpr TColorRef cl3DLight = 0xFF000016;

// The Qt colour of a colour value; system colours come from the palette.
QColor ColorOfRef(TColorRef colour, const QPalette& palette);
// A plain colour value (the alpha channel is dropped).
TColorRef RefOfColor(const QColor& colour);

class THighlightList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // True with the entry's index; false with the index where the name would go.
    bool Find(const QString& name, int& index) const;
    int IndexOf(const QString& name) const;
    // The index of the new entry, or of the entry that already had the name.
    int Add(const QString& name, TColorRef colour);
    // Raises EListError outside 0..Count-1.
    void Delete(int index);
    void Clear() { FItems.clear(); }

    const QString& Name(int index) const;
    TColorRef Colour(int index) const;

private:
    struct TEntry {
        QString Name;
        TColorRef Colour;
    };
    std::vector<TEntry> FItems;
};
