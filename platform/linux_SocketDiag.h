#pragma once
// Socket diagnostics over NETLINK_SOCK_DIAG: one inet_diag dump request per table, the
// replies read into rows. The netlink socket is kept open between dumps.
#include "platform/SocketDiag.h"

#include <cstddef>
#include <cstdint>

class LinuxSocketDiag final : public ISocketDiag {
public:
    LinuxSocketDiag() = default;
    ~LinuxSocketDiag() override;
    LinuxSocketDiag(const LinuxSocketDiag&) = delete;
    LinuxSocketDiag& operator=(const LinuxSocketDiag&) = delete;

    int Dump(int protocol, std::vector<TSocketDiagRow>& rows) override;

private:
    int Open();
    void Close();

    int FSocket = -1;
    std::uint32_t FSequence = 0;
};

enum class TSockDiagReply {
    More,    // every message read; the dump goes on in the next datagram
    Done,    // the dump's end was read
    Failed,  // the kernel reported an error, or the datagram is malformed
};

// One datagram of a dump's replies: appends the IPv4 rows of messages that answer
// sequence, skips other messages. On Failed, error holds the kernel's error number (EPROTO
// for a malformed datagram). Never reads outside data.
TSockDiagReply ParseSockDiagReply(const std::uint8_t* data, std::size_t size, std::uint32_t sequence,
    std::vector<TSocketDiagRow>& rows, int& error);
