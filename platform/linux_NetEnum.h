#pragma once
// The network neighbourhood through libsmbclient: workgroups are the top level, then the
// servers of a workgroup, then the shares of a server, as a browse list shows them.
#include "platform/NetEnum.h"

#include <QByteArray>

// Each open runs on a thread of its own with a libsmbclient context of its own. A listing is
// asked for on port 445, where every wait is bounded by timeoutMs, so a server that accepts
// and never answers fails its step within about one timeout. The walker waits for the open
// no longer than stepDeadlineMs or until a Cancel and then leaves it behind (the library's
// own fixed waits of 20 s, for a NetBIOS session on 139 or a master browser's connection,
// are longer); the open finishes by itself and what it found is dropped.
// The workgroup and server lists come from the SMB1 browse service, so their opens speak NT1;
// a server's shares are listed over the library's default protocol range.
class LinuxNetEnum final : public INetEnum {
public:
    // configFile: a Samba client configuration to load in place of the machine's one (empty:
    // the usual lookup). timeoutMs bounds each wait for a connection or a reply.
    explicit LinuxNetEnum(QString configFile = {}, int timeoutMs = 2000, int stepDeadlineMs = 8000);

    std::unique_ptr<INetEnumSession> OpenSession() override;

private:
    QString FConfigFile;
    int FTimeoutMs;
    int FStepDeadlineMs;
};

// Opens still running in this process, waited for or left behind; each ends by itself within
// the library's own timeouts. For an orderly end where that matters (tests under a leak check).
int LinuxNetEnumOpensRunning();

// The protocol range an open of container asks libsmbclient for: NT1 for the top level and
// a workgroup, the library's default for a server.
struct TSmbProtocols {
    const char* Min;
    const char* Max;
};
TSmbProtocols SmbProtocolsFor(const TNetResource* container);

// The smb:// URL that lists a container's items; nothing for a resource that is no
// workgroup or server, or has no usable name.
std::optional<QByteArray> SmbUrlOfContainer(const TNetResource* container);

// libsmbclient's kinds of directory entry (smbc_dirent::smbc_type).
enum class TSmbEntryType : unsigned {
    Workgroup = 1,
    Server = 2,
    FileShare = 3,
    PrinterShare = 4,
    CommsShare = 5,
    IpcShare = 6,
};

// The resource for one listed entry of container; nothing for an entry a browse list leaves
// out (hidden "$" shares, IPC, communication devices, files).
std::optional<TNetResource> NetResourceOfSmbEntry(unsigned smbcType, const QString& name,
                                                  const std::optional<QString>& comment,
                                                  const TNetResource* container);
