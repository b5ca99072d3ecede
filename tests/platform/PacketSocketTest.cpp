/*
 * Tests the Linux packet capture and its fake: what the kernel filter keeps of hand-built Ethernet
 * frames, the reuse of freed handle numbers, and, as root, what really comes off the loopback
 * adapter. Frames are IPv4 packets from the support helpers with an Ethernet header and optional
 * VLAN tags put in front. The live tests open the adapter, make traffic with ordinary or raw
 * sockets, then pump Wait and Dispatch for a while and check the captured sizes or the kernel's
 * drop count. Each live test closes what it opened, and the namespace test removes its namespace
 * when it ends.
 */
#include "platform/fake_PacketSocket.h"
#include "platform/linux_PacketSocket.h"
#include "support/NetnsLink.h"
#include "support/SmbPackets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <grp.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace smbtest;

namespace {

constexpr IP4 kLoopback = 0x7F000001;

// Ethernet header of an IPv4 frame in front of Packet.
Bytes Frame(const Bytes& packet, std::uint16_t etherType = 0x0800)
{
    // Six bytes of destination address, six of source, then the two-byte type in network order, so
    // the packet starts at offset 14.
    Bytes frame {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, static_cast<std::uint8_t>(etherType >> 8),
                 static_cast<std::uint8_t>(etherType)};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

// The same with VLAN tags in front of the type, outermost first (VLAN ids 10, 20, ...).
Bytes Tagged(const Bytes& packet, const std::vector<std::uint16_t>& tags, std::uint16_t etherType = 0x0800)
{
    // Each tag is four bytes inserted at offset 12, in front of the type, so the tag inserted last
    // ends up outermost. Walking the list backwards puts the innermost tag in first with id 10.
    // For {0x88A8, 0x8100} the bytes from offset 12 read 88 A8 00 14 81 00 00 0A, then the type.
    Bytes frame = Frame(packet, etherType);
    std::uint8_t vlan = 10;
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag, vlan = static_cast<std::uint8_t>(vlan + 10))
        frame.insert(frame.begin() + 12, {static_cast<std::uint8_t>(*tag >> 8), static_cast<std::uint8_t>(*tag), 0, vlan});
    return frame;
}

Bytes WithTcpOptions(Bytes packet)
{
    // Twelve bytes of no-operation options: the payload moves, the filter must follow.
    packet.insert(packet.begin() + 40, 12, 0x01);
    // Offset 40 lies behind the 20-byte IPv4 and 20-byte TCP headers. Byte 32 is the TCP data
    // offset, now 8 words or 32 bytes, and the IPv4 total length at offset 2 grows by the 12
    // inserted bytes.
    packet[32] = 8 << 4;
    PutWord16BE(packet, 2, static_cast<std::uint16_t>(packet.size()));
    return packet;
}

struct FilterCase {
    const char* name;
    Bytes frame;
    // Bytes the filter keeps: the whole frame, the header snap length, or 0 for a frame it drops.
    long kept;
};

class KernelFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(KernelFilterTest, KeepsWholeSmbFramesAndTheHeadersOfEveryOtherIPv4Frame)
{
    QString error;
    EXPECT_EQ(LinuxPacketCapture::KeptBytes(GetParam().frame, error), GetParam().kept) << error.toStdString();
}

const Bytes kRequest = SmbNameMessage(kCreateDirectory, "\\d");
const Bytes kFileData(1200, 0x5A); // a segment in the middle of a long read: no SMB header
// Whole SMB frames are kept, other IPv4 frames only up to the snap length, and other ether types
// not at all.
constexpr long kWhole = LinuxPacketCapture::kWholeFrame;
constexpr long kHeaders = LinuxPacketCapture::kHeaderSnap;

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelFilterTest,
    ::testing::Values(
        FilterCase {"request_to_445", Frame(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest)), kWhole},
        FilterCase {"request_to_139", Frame(TcpPacket(0x0A000002, 0x0A000001, 40000, 139, kRequest)), kWhole},
        FilterCase {"reply_from_445", Frame(TcpPacket(0x0A000001, 0x0A000002, 445, 40000, kRequest)), kWhole},
        FilterCase {"tcp_options", Frame(WithTcpOptions(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest))), kWhole},
        FilterCase {"smb_on_port_80", Frame(TcpPacket(0x0A000002, 0x0A000001, 40000, 80, kRequest)), kHeaders},
        FilterCase {"file_data_from_445", Frame(TcpPacket(0x0A000001, 0x0A000002, 445, 40000, kFileData)), kHeaders},
        FilterCase {"syn_to_445", Frame(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, {}, 0x02)), kHeaders},
        FilterCase {"udp", Frame(UdpPacket(0x0A000002, 0x0A000001, 53, 53)), kHeaders},
        FilterCase {"arp", Frame(Bytes(28, 0), 0x0806), 0},
        FilterCase {"ipv6", Frame(Bytes(40, 0x60), 0x86DD), 0},
        // Tags still in the frame: the inner one of QinQ, every one of an outgoing copy.
        FilterCase {"request_in_802_1q", Tagged(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest), {0x8100}), kWhole},
        FilterCase {"request_in_qinq", Tagged(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest), {0x88A8, 0x8100}), kWhole},
        FilterCase {"tcp_options_in_qinq",
                    Tagged(WithTcpOptions(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest)), {0x8100, 0x8100}), kWhole},
        FilterCase {"file_data_in_802_1q", Tagged(TcpPacket(0x0A000001, 0x0A000002, 445, 40000, kFileData), {0x8100}), kHeaders},
        FilterCase {"udp_in_802_1q", Tagged(UdpPacket(0x0A000002, 0x0A000001, 53, 53), {0x8100}), kHeaders},
        FilterCase {"udp_in_qinq", Tagged(UdpPacket(0x0A000002, 0x0A000001, 53, 53), {0x88A8, 0x8100}), kHeaders},
        // The outer tag of older QinQ switches, which no kernel takes off.
        FilterCase {"request_in_9100", Tagged(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest), {0x9100}), kWhole},
        FilterCase {"request_in_9100_qinq", Tagged(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest), {0x9100, 0x8100}), kWhole},
        FilterCase {"udp_in_9100_qinq", Tagged(UdpPacket(0x0A000002, 0x0A000001, 53, 53), {0x9100, 0x8100}), kHeaders},
        // A request cut off behind its TCP header inside two tags: the signature is never read.
        FilterCase {"cut_request_in_qinq",
                    [] {
                        Bytes frame = Tagged(TcpPacket(0x0A000002, 0x0A000001, 40000, 445, kRequest), {0x88A8, 0x8100});
                        // Ethernet 14, two tags 8, IPv4 and TCP headers 40, then only 2 bytes of
                        // the SMB message.
                        frame.resize(14 + 8 + 40 + 2);
                        return frame;
                    }(),
                    kHeaders},
        FilterCase {"arp_in_802_1q", Tagged(Bytes(28, 0), {0x8100}, 0x0806), 0},
        FilterCase {"ipv6_in_qinq", Tagged(Bytes(40, 0x60), {0x88A8, 0x8100}, 0x86DD), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Opens two handles, closes the first and opens again: like the kernel, the implementation
// hands the first number out again.
void ExpectLowestFreeNumberReused(IPacketCapture& capture, const QString& device)
{
    TCaptureError error;
    const TPacketSocket first = capture.Open(device, error);
    ASSERT_NE(first, kInvalidPacketSocket) << error.Reason.toStdString();
    const TPacketSocket second = capture.Open(device, error);
    ASSERT_NE(second, kInvalidPacketSocket) << error.Reason.toStdString();
    EXPECT_NE(first, second);
    capture.Close(first);
    const TPacketSocket again = capture.Open(device, error);
    // The freed number is the lowest free one, so it comes back on the next Open.
    EXPECT_EQ(again, first);
    capture.Close(second);
    capture.Close(again);
}

TEST(FakePacketCapture, HandsOutTheLowestFreeNumberAgainLikeTheKernel)
{
    FakePacketCapture capture;
    ExpectLowestFreeNumberReused(capture, "eth0");
}

TEST(LinuxPacketCapture, HandsOutTheLowestFreeNumberAgain)
{
    // Opening a real packet socket needs root; without it the test is skipped rather than failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "capture needs root or CAP_NET_RAW";
    LinuxPacketCapture capture;
    ExpectLowestFreeNumberReused(capture, "lo");
}

std::string UniqueMarker()
{
    // The process id plus a clock reading keeps the payload distinct between runs.
    return "vestrel-" + std::to_string(getpid()) + "-"
        + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Dispatches for half a second and gives the captured size of every packet Match accepts.
std::vector<std::size_t> Collect(LinuxPacketCapture& capture, TPacketSocket socket,
                                 const std::function<bool(const std::uint8_t*, std::size_t)>& match)
{
    // The handler lambda captures nothing and gets its state through the void pointer, so the
    // match and the collected sizes travel in this struct.
    struct Context {
        const std::function<bool(const std::uint8_t*, std::size_t)>* match;
        std::vector<std::size_t> sizes;
    } context {&match, {}};
    auto handler = [](void* c, const std::uint8_t* packet, std::size_t captured, std::int64_t) {
        auto* ctx = static_cast<Context*>(c);
        if ((*ctx->match)(packet, captured))
            ctx->sizes.push_back(captured);
    };
    std::vector<TPacketSocket> ready;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Waits of 50 ms keep the loop checking the half-second deadline. A wait that times out or
    // fails dispatches nothing, and each dispatch takes up to 100 packets.
    while (std::chrono::steady_clock::now() < end) {
        if (capture.Wait({socket}, ready, 50) <= 0)
            continue;
        TCaptureError error;
        EXPECT_GE(capture.Dispatch(socket, 100, handler, &context, error), 0) << error.Reason.toStdString();
    }
    return context.sizes;
}

std::uint16_t Port(const std::uint8_t* packet, std::size_t captured, int which)
{
    // The IPv4 header length is the low nibble of byte 0 in 4-byte words, and the ports follow it,
    // source at +0 and destination at +2. With a 20-byte header, which = 1 reads bytes 22 and 23;
    // a capture too short for them gives 0.
    const std::size_t at = 4 * (packet[0] & 0x0F) + 2 * which;
    return captured >= at + 2 ? static_cast<std::uint16_t>(packet[at] << 8 | packet[at + 1]) : 0;
}

// The loopback adapter opened for capture; kInvalidPacketSocket, with the reason reported,
// when it could not be.
TPacketSocket OpenLoopback(LinuxPacketCapture& capture)
{
    TCaptureError error;
    const TPacketSocket socket = capture.Open("lo", error);
    EXPECT_NE(socket, kInvalidPacketSocket) << error.Reason.toStdString();
    return socket;
}

sockaddr_in LoopbackAddress()
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    return to;
}

TEST(LinuxPacketCapture, LoopbackPacketIsSeenOnceAndOnlyItsHeaders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "capture needs root or CAP_NET_RAW";
    LinuxPacketCapture capture;
    const TPacketSocket socket = OpenLoopback(capture);
    ASSERT_NE(socket, kInvalidPacketSocket);
    // A port of its own, so datagrams of other tests are not counted.
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = LoopbackAddress();
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    socklen_t length = sizeof to;
    // Bound with port 0 from the zeroed address, the system picks a free port; getsockname reads
    // it back into to, which then addresses the datagram.
    getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length);
    const std::uint16_t port = ntohs(to.sin_port);
    const std::string payload = UniqueMarker() + std::string(1000, 'x');
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(sender);

    const auto sizes = Collect(capture, socket, [&](const std::uint8_t* packet, std::size_t captured) {
        // Byte 9 of the IPv4 header is the protocol, 17 for UDP; the destination port must be the
        // receiver's.
        return packet[9] == 17 && Port(packet, captured, 1) == port;
    });
    close(receiver);
    capture.Close(socket);
    ASSERT_EQ(sizes.size(), 1u) << "the outgoing copy on loopback is dropped";
    // The captured data starts at the IPv4 header, as Port reads it, so the 14 Ethernet bytes of
    // the snap length are not in the count.
    EXPECT_EQ(sizes[0], static_cast<std::size_t>(LinuxPacketCapture::kHeaderSnap - 14)) << "headers only";
}

TEST(LinuxPacketCapture, SmbSegmentOnLoopbackArrivesWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "capture needs root or CAP_NET_RAW";
    LinuxPacketCapture capture;
    const TPacketSocket socket = OpenLoopback(capture);
    ASSERT_NE(socket, kInvalidPacketSocket);
    // Segments sent as they are, from a source port chosen for this run.
    const auto sourcePort = static_cast<std::uint16_t>(20000 + getpid() % 20000);
    const Bytes request = TcpPacket(kLoopback, kLoopback, sourcePort, 445, SmbNameMessage(kCreateDirectory, "\\whole"));
    const Bytes data = TcpPacket(kLoopback, kLoopback, sourcePort, 445, kFileData);
    // With IPPROTO_RAW each buffer goes out with its own IPv4 header as TcpPacket built it.
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    ASSERT_GE(raw, 0);
    sockaddr_in to = LoopbackAddress();
    for (const Bytes* packet : {&request, &data})
        sendto(raw, packet->data(), packet->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(raw);

    const auto sizes = Collect(capture, socket, [&](const std::uint8_t* packet, std::size_t captured) {
        // Protocol 6 is TCP; the source port picks out this run's two segments.
        return packet[9] == 6 && Port(packet, captured, 0) == sourcePort;
    });
    capture.Close(socket);
    ASSERT_EQ(sizes.size(), 2u);
    // The request is kept whole; the file-data segment, having no SMB header, is kept only up to
    // the snap length.
    EXPECT_EQ(sizes[0], request.size()) << "an SMB1 message comes whole";
    EXPECT_EQ(sizes[1], static_cast<std::size_t>(LinuxPacketCapture::kHeaderSnap - 14)) << "file data does not";
}

// The kernel's drop count is what the status bar shows: checked against a sender's count.
// A burst larger than the ring, sent while the capture is not read, must come out as packets
// handed over plus packets dropped, each counted once: on loopback, where every packet
// passes the capture going out and again coming in, as on any other link. In a private
// namespace, so its loopback carries nothing else.
TEST(LinuxPacketCapture, PacketsHandedOverPlusDroppedAreThePacketsSent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a network namespace and capture";
    const QString ns = "dropcount-" + QString::number(getpid() % 100000);
    ASSERT_EQ(Shell("ip netns add " + ns + " && ip -n " + ns + " link set lo up"), 0);
    struct TDrop {
        QString Ns;
        // Removes the namespace when the test ends, also after a failed assertion returns early.
        ~TDrop() { Shell("ip netns del " + Ns); }
    } drop {ns};
    constexpr std::uint64_t kSent = 50000;
    std::uint64_t handed = 0, dropped = 0, sent = 0;
    bool opened = false, counted = false;
    // Capture and traffic run on a separate thread that enters the namespace; results come back
    // through the captured variables after join.
    std::thread inside([&] {
        if (!EnterNetns(ns))
            return;
        // A small ring, so the burst overflows it.
        LinuxPacketCapture capture({false, LinuxPacketCapture::kWholeFrame, 1 << 20});
        TCaptureError error;
        const TPacketSocket socket = capture.Open("lo", error);
        if (socket == kInvalidPacketSocket)
            return;
        opened = true;
        // A receiver that never reads: no replies, nothing but the burst on the link.
        const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to = LoopbackAddress();
        bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to);
        socklen_t length = sizeof to;
        getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length);
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        const char payload[200] = {};
        for (std::uint64_t i = 0; i < kSent; ++i)
            sent += sendto(sender, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0 ? 1 : 0;
        close(sender);
        // Everything the ring holds, also the last block once the kernel hands it over.
        auto count = [](void* c, const std::uint8_t*, std::size_t, std::int64_t) { ++*static_cast<std::uint64_t*>(c); };
        std::vector<TPacketSocket> ready;
        // Three rounds in a row without packets, a timed-out wait or an empty dispatch, end the
        // drain; any dispatch that hands packets over resets the count.
        for (int quiet = 0; quiet < 3;) {
            if (capture.Wait({socket}, ready, 100) <= 0) {
                ++quiet;
                continue;
            }
            quiet = capture.Dispatch(socket, 4096, count, &handed, error) > 0 ? 0 : quiet + 1;
        }
        TCaptureStats stats;
        // Read after draining, so the drop count covers the whole burst.
        counted = capture.Stats(socket, stats);
        dropped = stats.Dropped;
        capture.Close(socket);
        close(receiver);
    });
    inside.join();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(counted);
    ASSERT_EQ(sent, kSent);
    EXPECT_GT(dropped, 0u) << "the burst did not overflow the ring";
    // Every sent datagram must be either handed over or dropped, exactly once.
    EXPECT_EQ(handed + dropped, sent) << handed << " handed over, " << dropped << " dropped";
}

TEST(LinuxPacketCapture, UnknownInterfaceIsRefusedWithTheSystemsReason)
{
    LinuxPacketCapture capture;
    TCaptureError error;
    // Needs no root: the interface name is unknown, and the system's error code and text come
    // back.
    EXPECT_EQ(capture.Open("vcap-none0", error), kInvalidPacketSocket);
    EXPECT_NE(error.Code, 0);
    EXPECT_FALSE(error.Reason.isEmpty());
}

TEST(LinuxPacketCapture, WithoutTheRightToCaptureTheRefusalSaysSo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become an ordinary user";
    // The child reports through the pipe, since only the parent runs the assertions.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ordinary user: every capability goes with the change of user.
        close(pipeFds[0]);
        // Groups and group id are changed before the user, since afterwards the process may no
        // longer change them; exit code 2 marks a failed switch.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        LinuxPacketCapture capture;
        TCaptureError error;
        const TPacketSocket socket = capture.Open("lo", error);
        const std::string report = std::to_string(socket) + "|" + std::to_string(error.Code) + "|"
            + (error.NotPermitted ? "1" : "0") + "|" + error.Reason.toStdString();
        [[maybe_unused]] const ssize_t written = write(pipeFds[1], report.data(), report.size());
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process.
        _exit(0);
    }
    close(pipeFds[1]);
    std::string report;
    char chunk[512];
    ssize_t n;
    // Reads until end of file, which comes once the child has exited and the parent's copy of the
    // write end is closed.
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    // The report is socket, code, not-permitted flag and reason, split by bars. The prefix up to
    // the second bar plus three characters covers the flag and its bar: socket -1, code 1, which
    // is EPERM, and the flag set.
    EXPECT_EQ(report.substr(0, report.find('|', report.find('|') + 1) + 3), "-1|1|1|") << report;
    EXPECT_NE(report.find("Operation not permitted"), std::string::npos) << report;
}

TEST(LinuxPacketCapture, WakeEndsTheWaitAtOnce)
{
    LinuxPacketCapture capture;
    std::vector<TPacketSocket> ready;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        capture.Wake();
    });
    const auto begin = std::chrono::steady_clock::now();
    // An empty socket list with a 5-second timeout; Wake from the other thread must end it with 0
    // well under a second.
    EXPECT_EQ(capture.Wait({}, ready, 5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    waker.join();
}

} // namespace
