// Any text as /proc/self/mountinfo, and folders on the mounts it names: no crash, no read
// outside the text, and a share path never longer than the folder and a mount's root together.
#include "platform/ShareMounts.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<TMountInfoRow> rows = ParseMountInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    qsizetype longestRoot = 0;
    for (const TMountInfoRow& row : rows)
        longestRoot = std::max(longestRoot, row.Source.size() + row.Root.size());
    for (const TMountInfoRow& row : rows) {
        if (!row.MountPoint.startsWith(u'/'))
            std::abort();
        for (const QString& folder : {row.MountPoint, row.MountPoint + QStringLiteral("/docs/x"), row.Root}) {
            const std::optional<QString> path = SharePathOf(folder, rows, row.MountPoint);
            if (path && path->size() > folder.size() + longestRoot)
                std::abort();
        }
    }
    return 0;
}
