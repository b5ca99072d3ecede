#pragma once
// Which local folders lie on SMB shares: CIFS mounts from /proc/self/mountinfo and GVfs SMB
// mounts under $XDG_RUNTIME_DIR/gvfs, so a folder chosen there can be named as the share
// names it, the way a Windows path reads behind its \\server\share root.
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

struct TMountInfoRow {
    QString Root;       // the mount's root inside its file system
    QString MountPoint; // where it is mounted
    QString FsType;
    QString Source;
};

// The rows of mountinfo text, escapes such as \040 decoded; lines that are no row are
// skipped. The text may be anything.
std::vector<TMountInfoRow> ParseMountInfo(std::string_view text);

// The path of an absolute local folder below its SMB share, with backslashes ("docs\2024";
// empty for the share's root); nothing when the folder is on no SMB mount. The innermost
// mount holding the folder decides; gvfsRoot is the folder GVfs mounts shares in.
std::optional<QString> SharePathOf(const QString& folder, const std::vector<TMountInfoRow>& mounts,
                                   const QString& gvfsRoot);

class IShareMounts {
public:
    virtual ~IShareMounts() = default;
    // The mount table as it is now; empty when it cannot be read.
    virtual std::vector<TMountInfoRow> Mounts() = 0;
    // Where GVfs mounts shares; empty when unknown.
    virtual QString GvfsRoot() = 0;
};
