#include "platform/linux_PacketSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr IP4 kLoopback = 0x7F000001;

void SendUdpToLoopback(std::uint16_t port, const char* text)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kLoopback);
    sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

TEST(LinuxPacketCapture, LoopbackPacketIsSeenOnceFromItsIPHeader)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "packet sockets need root or CAP_NET_RAW";
    LinuxPacketCapture capture;
    int error = 0;
    const TPacketSocket socket = capture.Open(kLoopback, error);
    ASSERT_NE(socket, kInvalidPacketSocket) << "error " << error;
    // Unique to this run, so another test process sending its own marker is not counted.
    const std::string marker = "vestrel-loopback-marker-" + std::to_string(getpid()) + "-"
        + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    SendUdpToLoopback(39999, marker.c_str());

    std::vector<std::uint8_t> buffer(65544);
    int copies = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::vector<TPacketSocket> ready;
    while (std::chrono::steady_clock::now() < end) {
        if (capture.Wait({socket}, ready, 50) <= 0)
            continue;
        long received;
        while ((received = capture.Receive(socket, buffer.data(), buffer.size(), error)) >= 0) {
            if (received < 28 || buffer[0] >> 4 != 4 || buffer[9] != 17)
                continue;
            const std::string payload(reinterpret_cast<char*>(buffer.data()) + 28, static_cast<std::size_t>(received) - 28);
            if (payload == marker)
                ++copies;
        }
        ASSERT_EQ(received, kReceiveNothing) << "error " << error;
    }
    EXPECT_EQ(copies, 1) << "the outgoing copy on loopback is dropped";
    capture.Close(socket);
}

TEST(LinuxPacketCapture, AddressOfNoInterfaceIsRefused)
{
    LinuxPacketCapture capture;
    int error = 0;
    EXPECT_EQ(capture.Open(0xC0000201 /* 192.0.2.1 */, error), kInvalidPacketSocket);
    EXPECT_NE(error, 0);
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
    EXPECT_EQ(capture.Wait({}, ready, 5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    waker.join();
}

} // namespace
