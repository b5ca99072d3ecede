// Any bytes as an event file: every line is read until the first that is not an event,
// and what was read must write back as whole lines, each of whose starts can begin a line. Reading the whole file at once gives
// the same events and names the line where it stopped.
#include "capture/VestrelItem.h"

#include <QBuffer>

#include <algorithm>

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
    const QByteArray lines = output.data();
    for (int i = 0; i < items; ++i) {
        if (lines.mid(qsizetype(i) * kEventLineLength, kEventLineColumns).contains('\n'))
            __builtin_trap();
        // What a write cut short leaves of any line written is taken for a start of one.
        if (!CanBeginEventLine(lines.constData() + qsizetype(i) * kEventLineLength, kEventLineLength - 1))
            __builtin_trap();
    }
    // Any bytes at all are only read, up to their size.
    CanBeginEventLine(reinterpret_cast<const char*>(data), long(std::min<std::size_t>(size, kEventLineLength - 1)));

    QBuffer again;
    again.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    again.open(QIODevice::ReadOnly);
    std::vector<std::unique_ptr<TVestrelItem>> read;
    const TEventFileRead result = ReadEventLines(again, read);
    if (result.Count != items || int(read.size()) != items)
        __builtin_trap();
    if (!result.Complete() && result.StopLine != items + 1)
        __builtin_trap();
    return 0;
}
