// The texts of a sysfs link folder: no crash, no read outside the text, results in range.
#include "platform/linux_InterfaceTable.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bytes = ParseHardwareAddress(text); bytes && bytes->size() > 32)
        std::abort();
    if (const auto value = ParseSysfsInteger(text))
        (void)InterfaceTypeOfHardware(*value);
    const std::uint64_t speed = LinkSpeedOfText(text);
    if (speed % 1000000 != 0)
        std::abort();
    for (int flags = 0; flags < 4; ++flags)
        if (OperStatusOfLink(text, flags & 1, flags & 2) > 5)
            std::abort();
    return 0;
}
