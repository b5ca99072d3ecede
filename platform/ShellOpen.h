#pragma once
// Opens a web address or a "mailto:" address in the user's browser or mail program.
// The desktop implementation lives in ui/ (linux_ShellOpen); a recording double in
// platform/fake_ShellOpen.h.
#include <QString>

class IShellOpen {
public:
    virtual ~IShellOpen() = default;
    // False when nothing could open it; callers may ignore that.
    virtual bool Open(const QString& target) = 0;
};
