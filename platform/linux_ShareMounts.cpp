/*
 * Reads this process's mount table from /proc and places its gvfs folder under the runtime
 * directory; one static instance serves every caller.
 */
#include "platform/linux_ShareMounts.h"

#include "platform/linux_FileText.h"

#include <QtGlobal>

#include <unistd.h>

std::vector<TMountInfoRow> LinuxShareMounts::Mounts()
{
    std::string text;
    // An unreadable table yields no rows, not an error.
    if (ReadWholeFile("/proc/self/mountinfo", text) != 0)
        return {};
    return ParseMountInfo(text);
}

QString LinuxShareMounts::GvfsRoot()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(getuid());
    return runtime + QStringLiteral("/gvfs");
}

IShareMounts& LinuxShareMounts::Instance()
{
    static LinuxShareMounts mounts;
    return mounts;
}
