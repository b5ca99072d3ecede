#pragma once
// Opens addresses through the desktop's handlers (xdg-open and friends).
#include "platform/ShellOpen.h"

class LinuxShellOpen final : public IShellOpen {
public:
    bool Open(const QString& target) override;
    static LinuxShellOpen& Instance();
};
