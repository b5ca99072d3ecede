// Any bytes as an event file: every line is read until the first that is not an event,
// and what was read must write back as whole lines. Reading the whole file at once gives
// the same events and names the line where it stopped.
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
    const QByteArray lines = output.data();
    for (int i = 0; i < items; ++i)
        if (lines.mid(qsizetype(i) * kEventLineLength, kEventLineColumns).contains('\n'))
            __builtin_trap();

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
