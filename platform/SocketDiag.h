#pragma once
// The kernel's own list of a protocol's IPv4 sockets (socket diagnostics), read in one
// binary dump instead of parsing a text table.
#include <cstdint>
#include <vector>

// One socket: the kernel's state number (as /proc/net/tcp numbers it), addresses as
// network-order words, ports as network-order numbers in the low 16 bits.
struct TSocketDiagRow {
    std::uint32_t State = 0;
    std::uint32_t LocalAddr = 0, LocalPort = 0, RemoteAddr = 0, RemotePort = 0;
    friend bool operator==(const TSocketDiagRow&, const TSocketDiagRow&) = default;
};

class ISocketDiag {
public:
    virtual ~ISocketDiag() = default;
    // Every IPv4 socket of protocol (IPPROTO_TCP or IPPROTO_UDP), in the kernel's order.
    // 0 on success, else an error number; rows is then empty.
    virtual int Dump(int protocol, std::vector<TSocketDiagRow>& rows) = 0;
};

// Errors that mean the kernel will not answer this process at all (no netlink allowed, no
// diagnostics module): asking again would only fail again.
bool SocketDiagRefused(int error);
