/*
 * Dumps the kernel's IPv4 socket tables over a netlink sock_diag socket. Dump opens the socket on
 * first use, sends one request under a fresh sequence number, then reads datagrams and hands each
 * to ParseSockDiagReply until the dump ends or fails. Any failure closes the socket, so the next
 * dump starts on a new one. SocketDiagRefused picks out the error numbers of a denied, unsupported
 * or invalid request.
 */
#include "platform/linux_SocketDiag.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The kernel's states 1 (ESTABLISHED) to 12 (NEW_SYN_RECV), the sockets /proc/net lists.
// Newer kernels also list sockets that are only bound (13) when asked: /proc leaves them
// out, and asking for them walks the whole bind hash at every dump.
constexpr std::uint32_t kTableStates = 0x1FFE;

} // namespace

bool SocketDiagRefused(int error)
{
    return error == EPERM || error == EACCES || error == EPROTONOSUPPORT || error == EAFNOSUPPORT
        || error == ENOENT || error == EOPNOTSUPP || error == EINVAL;
}

TSockDiagReply ParseSockDiagReply(const std::uint8_t* data, std::size_t size, std::uint32_t sequence,
    std::vector<TSocketDiagRow>& rows, int& error)
{
    error = 0;
    std::size_t at = 0;
    // size - at never underflows: the step at the loop's end keeps at at most size. A tail shorter
    // than a header is left unread.
    while (size - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data + at, sizeof header);
        // A length below the header or past the datagram's end makes it malformed; checking this
        // first keeps every payload read inside data.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) {
            error = EPROTO;
            return TSockDiagReply::Failed;
        }
        const std::uint8_t* payload = data + at + sizeof header;
        const std::size_t length = header.nlmsg_len - sizeof header;
        // Messages that answer another request are stepped over unread.
        if (header.nlmsg_seq == sequence) {
            if (header.nlmsg_type == NLMSG_DONE) {
                // Newer kernels put the dump's own result after the header.
                int result = 0;
                // A DONE without a result leaves result at 0, and the dump counts as done.
                if (length >= sizeof result)
                    std::memcpy(&result, payload, sizeof result);
                if (result < 0) {
                    // Only -1 to -4095 are taken as error numbers: -13 gives EACCES, anything
                    // lower gives EPROTO.
                    error = result > -4096 ? -result : EPROTO;
                    return TSockDiagReply::Failed;
                }
                return TSockDiagReply::Done;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                int result = 0;
                if (length < sizeof result) {
                    error = EPROTO;
                    return TSockDiagReply::Failed;
                }
                std::memcpy(&result, payload, sizeof result);
                // An NLMSG_ERROR holding 0 is an acknowledgement, and parsing goes on.
                if (result != 0) {
                    error = result < 0 && result > -4096 ? -result : EPROTO;
                    return TSockDiagReply::Failed;
                }
            } else if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
                inet_diag_msg message;
                if (length < sizeof message) {
                    error = EPROTO;
                    return TSockDiagReply::Failed;
                }
                std::memcpy(&message, payload, sizeof message);
                // Only IPv4 rows are kept: the address is the first 32-bit word of each address
                // array, and ports stay as the kernel gives them.
                if (message.idiag_family == AF_INET)
                    rows.push_back({message.idiag_state, message.id.idiag_src[0], message.id.idiag_sport,
                        message.id.idiag_dst[0], message.id.idiag_dport});
            }
        }
        // NLMSG_ALIGN rounds up to 4 bytes (a length of 70 steps 72); the min stops at size when
        // the last message lacks its padding.
        at += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), size - at);
    }
    return TSockDiagReply::More;
}

LinuxSocketDiag::~LinuxSocketDiag() { Close(); }

int LinuxSocketDiag::Open()
{
    // An open socket is reused, so its sequence numbers keep counting.
    if (FSocket >= 0)
        return 0;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return errno;
    // A kernel that stops answering must not hang the window that asked.
    const timeval timeout {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    FSocket = fd;
    return 0;
}

void LinuxSocketDiag::Close()
{
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

int LinuxSocketDiag::Dump(int protocol, std::vector<TSocketDiagRow>& rows)
{
    rows.clear();
    if (const int error = Open(); error != 0)
        return error;
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } request {};
    request.Header.nlmsg_len = sizeof request;
    request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // A new number per dump lets the parser skip replies to earlier requests.
    request.Header.nlmsg_seq = ++FSequence;
    request.Request.sdiag_family = AF_INET;
    request.Request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
    request.Request.idiag_states = kTableStates;
    // A zero nl_pid addresses the kernel.
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    auto fail = [&](int error) {
        // Whatever is left of this dump must not reach the next one.
        Close();
        rows.clear();
        return error;
    };
    if (::sendto(FSocket, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return fail(errno);
    // The kernel fills at most 32 KB per datagram.
    static thread_local std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        sockaddr_nl from {};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes recvfrom return the datagram's full length, so one larger than the
        // buffer is caught below instead of being parsed cut short.
        const ssize_t n = ::recvfrom(FSocket, buffer.data(), buffer.size(), MSG_TRUNC,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // A signal retries the read; the one-second receive timeout instead fails the dump
            // with the errno recvfrom sets.
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (std::size_t(n) > buffer.size())
            return fail(EMSGSIZE);
        if (from.nl_pid != 0)
            continue;  // only the kernel answers a dump
        int error = 0;
        switch (ParseSockDiagReply(buffer.data(), std::size_t(n), FSequence, rows, error)) {
        case TSockDiagReply::Done: return 0;
        case TSockDiagReply::Failed: return fail(error);
        // The dump goes on: the next datagram is read.
        case TSockDiagReply::More: break;
        }
    }
}
