// The settings file reader on any bytes: it must never crash, and whatever it accepts
// must survive a write and a second read unchanged.
#include "platform/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TSettingsFileResult first = ParseSettingsFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!first.Error.isEmpty())
        return 0;
    const QByteArray written = FormatSettingsFile(*first.Root);
    const TSettingsFileResult second = ParseSettingsFile(written);
    if (!second.Error.isEmpty() || !second.Root->SameAs(*first.Root) || FormatSettingsFile(*second.Root) != written)
        std::abort();
    return 0;
}
