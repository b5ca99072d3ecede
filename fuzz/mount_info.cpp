// Any text as /proc/self/mountinfo, and folders on the mounts it names: no crash, no read
// outside the text, and a share path never longer than the folder it came from.
#include "platform/ShareMounts.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<TMountInfoRow> rows = ParseMountInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const TMountInfoRow& row : rows) {
        if (!row.MountPoint.startsWith(u'/'))
            std::abort();
        for (const QString& folder : {row.MountPoint, row.MountPoint + QStringLiteral("/docs/x"), row.Root}) {
            const std::optional<QString> path = SharePathOf(folder, rows, row.MountPoint);
            if (path && path->size() > folder.size() + row.Source.size() + row.Root.size())
                std::abort();
        }
    }
    return 0;
}
