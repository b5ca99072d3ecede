// Any bytes as an event file: every line is read until the first that is not an event,
// and what was read must write back as whole lines.
#include "capture/VestrelItem.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    input.open(QIODevice::ReadOnly);
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    bool ok = true;
    int items = 0;
    while (ok) {
        auto item = TVestrelItem::CreateFromStream(input, ok);
        if (ok) {
            item->SaveToStream(output);
            ++items;
        }
    }
    if (output.size() != static_cast<qint64>(items) * kEventLineLength)
        __builtin_trap();
    return 0;
}
