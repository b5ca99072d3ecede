#pragma once
// /proc/self/mountinfo and $XDG_RUNTIME_DIR/gvfs of the running process.
#include "platform/ShareMounts.h"

class LinuxShareMounts final : public IShareMounts {
public:
    std::vector<TMountInfoRow> Mounts() override;
    QString GvfsRoot() override;
    static IShareMounts& Instance();
};
