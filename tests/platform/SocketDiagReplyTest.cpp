/*
 * Builds netlink datagrams byte by byte, laid out the way the kernel sends them, and feeds each
 * one to ParseSockDiagReply. Each case checks three outputs: the result (Done, More or Failed),
 * the error number written out, and the IPv4 socket rows taken out of the datagram. TDatagram
 * chains messages into one buffer. Row builds the expected record with addresses and ports in
 * network byte order, as the parser reports them.
 */
#include "platform/linux_SocketDiag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

namespace {

// This is the sequence number the parser is told to expect. Messages carrying another number are
// skipped.
constexpr std::uint32_t kSeq = 7;

// Builds one datagram of netlink messages as the kernel lays them out.
class TDatagram {
public:
    // A non-zero claimed is written as nlmsg_len instead of the true length, so that broken
    // lengths can be forged. The buffer still grows by the aligned true size; for example, a
    // 16-byte header plus a 2-byte payload takes 20 bytes.
    TDatagram& Message(std::uint16_t type, const void* payload, std::size_t length, std::uint32_t seq = kSeq,
        std::size_t claimed = 0)
    {
        nlmsghdr header {};
        header.nlmsg_len = static_cast<std::uint32_t>(claimed ? claimed : sizeof header + length);
        header.nlmsg_type = type;
        header.nlmsg_seq = seq;
        const std::size_t at = Bytes.size();
        // resize zero-fills the new bytes, so the alignment padding, and any payload given as
        // null, read as zeros.
        Bytes.resize(at + NLMSG_ALIGN(sizeof header + length));
        std::memcpy(Bytes.data() + at, &header, sizeof header);
        if (payload && length)  // without payload: zero bytes
            std::memcpy(Bytes.data() + at + sizeof header, payload, length);
        return *this;
    }
    TDatagram& Socket(std::uint8_t family, std::uint8_t state, const char* local, int localPort, const char* remote,
        int remotePort, std::uint32_t seq = kSeq)
    {
        inet_diag_msg m {};
        m.idiag_family = family;
        m.idiag_state = state;
        // inet_addr gives the IPv4 address in network order. Only the first of the four address
        // words is set.
        m.id.idiag_src[0] = inet_addr(local);
        m.id.idiag_sport = htons(static_cast<std::uint16_t>(localPort));
        m.id.idiag_dst[0] = inet_addr(remote);
        m.id.idiag_dport = htons(static_cast<std::uint16_t>(remotePort));
        return Message(SOCK_DIAG_BY_FAMILY, &m, sizeof m, seq);
    }
    // NLMSG_DONE carries an int result, where a negative value reports an error.
    TDatagram& Done(int result = 0) { return Message(NLMSG_DONE, &result, sizeof result); }
    TDatagram& Error(int result)
    {
        // An nlmsgerr whose error is 0 is an acknowledgement, not a failure.
        nlmsgerr e {};
        e.error = result;
        return Message(NLMSG_ERROR, &e, sizeof e);
    }
    std::vector<std::uint8_t> Bytes;
};

TSocketDiagRow Row(std::uint32_t state, const char* local, int localPort, const char* remote, int remotePort)
{
    return {state, inet_addr(local), htons(static_cast<std::uint16_t>(localPort)), inet_addr(remote),
        htons(static_cast<std::uint16_t>(remotePort))};
}

TEST(SockDiagReply, Datagrams)
{
    // This zeroed message is used to send a socket payload that is one byte short.
    const inet_diag_msg whole {};
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        TSockDiagReply Result;
        int Error;
        std::vector<TSocketDiagRow> Rows;
    };
    std::vector<std::uint8_t> cut = TDatagram().Socket(AF_INET, 1, "10.0.0.1", 445, "10.0.0.2", 50000).Bytes;
    // Taking 10 bytes off leaves nlmsg_len claiming more bytes than the datagram holds.
    cut.resize(cut.size() - 10);
    std::vector<std::uint8_t> tail = TDatagram().Socket(AF_INET, 10, "0.0.0.0", 22, "0.0.0.0", 0).Bytes;
    // The 5 extra bytes are fewer than a header, so they are ignored and the row before them still
    // counts.
    tail.resize(tail.size() + 5);  // less than a header left over
    // Negative kernel errors come back as positive error numbers, as with -EPERM giving EPERM.
    // Values outside the error range, such as -100000 or INT_MIN, become EPROTO. A datagram
    // without NLMSG_DONE, including an empty one, gives More.
    const TCase cases[] = {
        {"rows then the end", TDatagram()
                                  .Socket(AF_INET, 1, "10.0.0.1", 445, "10.0.0.2", 50000)
                                  .Socket(AF_INET, 10, "0.0.0.0", 22, "0.0.0.0", 0)
                                  .Done()
                                  .Bytes,
            TSockDiagReply::Done, 0,
            {Row(1, "10.0.0.1", 445, "10.0.0.2", 50000), Row(10, "0.0.0.0", 22, "0.0.0.0", 0)}},
        {"rows, the dump goes on", TDatagram().Socket(AF_INET, 6, "127.0.0.1", 80, "127.0.0.1", 1234).Bytes,
            TSockDiagReply::More, 0, {Row(6, "127.0.0.1", 80, "127.0.0.1", 1234)}},
        {"IPv6 sockets and other answers are skipped",
            TDatagram()
                .Socket(AF_INET6, 1, "1.2.3.4", 1, "1.2.3.4", 2)
                .Socket(AF_INET, 1, "1.2.3.4", 3, "1.2.3.4", 4, kSeq + 1)
                .Message(NLMSG_NOOP, nullptr, 0)
                .Bytes,
            TSockDiagReply::More, 0, {}},
        {"kernel error", TDatagram().Error(-EPERM).Bytes, TSockDiagReply::Failed, EPERM, {}},
        {"acknowledgement is no error", TDatagram().Error(0).Done().Bytes, TSockDiagReply::Done, 0, {}},
        {"error beyond the error numbers", TDatagram().Error(-100000).Bytes, TSockDiagReply::Failed, EPROTO, {}},
        {"end that carries an error", TDatagram().Done(-EINTR).Bytes, TSockDiagReply::Failed, EINTR, {}},
        {"end with an error beyond the error numbers", TDatagram().Done(INT_MIN).Bytes, TSockDiagReply::Failed, EPROTO, {}},
        {"end without its result", TDatagram().Message(NLMSG_DONE, nullptr, 0).Bytes, TSockDiagReply::Done, 0, {}},
        {"error message too short", TDatagram().Message(NLMSG_ERROR, nullptr, 2).Bytes, TSockDiagReply::Failed, EPROTO, {}},
        {"socket message too short", TDatagram().Message(SOCK_DIAG_BY_FAMILY, &whole, sizeof whole - 1).Bytes,
            TSockDiagReply::Failed, EPROTO, {}},
        {"message longer than the datagram", cut, TSockDiagReply::Failed, EPROTO, {}},
        {"length below a header", TDatagram().Message(NLMSG_DONE, nullptr, 0, kSeq, 4).Bytes, TSockDiagReply::Failed,
            EPROTO, {}},
        {"bytes left over after the last message", tail, TSockDiagReply::More, 0, {Row(10, "0.0.0.0", 22, "0.0.0.0", 0)}},
        {"empty datagram", {}, TSockDiagReply::More, 0, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TSocketDiagRow> rows;
        // Starting at -1 shows that the parser writes error in every case, writing 0 when nothing
        // failed.
        int error = -1;
        EXPECT_EQ(ParseSockDiagReply(c.Bytes.data(), c.Bytes.size(), kSeq, rows, error), c.Result);
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(rows, c.Rows);
    }
}

} // namespace
