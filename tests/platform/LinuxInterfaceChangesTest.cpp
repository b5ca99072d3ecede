// The kernel's word on adapter changes, read from a socket made inside a network namespace
// of the test's own: links and addresses that come and go are announced, a capture setting
// the promiscuous flag is not, and a burst too large for the socket's buffer still counts as
// a change. Each notice datagram is also classified on its own, from bytes the test builds.
#include "platform/linux_InterfaceChanges.h"

#include "support/NetnsLink.h"
#include "support/VethNamespaces.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Readable(int fd, int timeoutMs)
{
    pollfd watch {fd, POLLIN, 0};
    return ::poll(&watch, 1, timeoutMs) > 0;
}

class LinuxInterfaceChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: a network namespace of the test's own";
        ASSERT_EQ(Shell("ip netns add " + Ns), 0);
        Made = true;
        // The socket belongs to the namespace of the thread that makes it.
        std::thread maker([&] {
            if (EnterNetns(Ns))
                Changes = std::make_unique<LinuxInterfaceChanges>();
        });
        maker.join();
        ASSERT_TRUE(Changes);
        ASSERT_GE(Changes->Descriptor(), 0) << Changes->Error();
        // Nothing has happened in the new namespace yet.
        EXPECT_FALSE(Readable(Changes->Descriptor(), 0));
    }

    void TearDown() override
    {
        Changes.reset();
        if (Made)
            Shell("ip netns del " + Ns);
    }

    // Runs Command (a shell step with NS standing for the namespace), then waits for word.
    bool WordAfter(const QString& command)
    {
        EXPECT_EQ(Shell(QString(command).replace("NS", Ns)), 0) << command.toStdString();
        return Readable(Changes->Descriptor(), 3000);
    }

    // Sets or clears promiscuous mode on Link as a capture does, Times times, from a thread
    // in the namespace.
    void TogglePromiscuous(const QString& link, int times)
    {
        std::thread capture([&] {
            if (!EnterNetns(Ns))
                return;
            const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
            packet_mreq request {};
            request.mr_ifindex = static_cast<int>(if_nametoindex(link.toLatin1().constData()));
            request.mr_type = PACKET_MR_PROMISC;
            for (int i = 0; i < times; ++i)
                ::setsockopt(fd, SOL_PACKET, i % 2 == 0 ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &request,
                             sizeof request);
            ::close(fd);
        });
        capture.join();
    }

    const QString Ns = "vic-" + ProcessTag();
    const QString Link = "ica" + ProcessTag();
    bool Made = false;
    std::unique_ptr<LinuxInterfaceChanges> Changes;
};

// Every step an adapter takes when it comes, changes or goes, each taken whole: after Take
// the descriptor is quiet again, so the main loop sleeps until the next notice.
TEST_F(LinuxInterfaceChangesTest, LinksAndAddressesThatComeAndGoAreAnnounced)
{
    const QString steps[] = {
        "ip -n NS link add " + Link + " type veth peer name " + Link + "p",
        "ip -n NS link set " + Link + " up",
        "ip -n NS addr add 10.93.0.1/24 dev " + Link,
        "ip -n NS link set " + Link + " down && ip -n NS link set " + Link + " name " + Link + "r",
        "ip -n NS link set " + Link + "r name " + Link + " && ip -n NS link set " + Link + " up",
        "ip -n NS addr del 10.93.0.1/24 dev " + Link,
        "ip -n NS link del " + Link,
    };
    for (const QString& step : steps) {
        ASSERT_TRUE(WordAfter(step)) << step.toStdString();
        QThread::msleep(50); // the rest of the step's notices
        EXPECT_TRUE(Changes->Take()) << step.toStdString();
        EXPECT_FALSE(Readable(Changes->Descriptor(), 0)) << "all taken: " << step.toStdString();
    }
}

// Each capture that opens or closes on an adapter flips its promiscuous flag, which the
// kernel announces: were that a change, each refresh would reopen the captures and announce
// it again, for ever.
TEST_F(LinuxInterfaceChangesTest, CaptureSettingThePromiscuousFlagIsNoChange)
{
    ASSERT_TRUE(WordAfter("ip -n NS link add " + Link + " type veth peer name " + Link + "p"));
    QThread::msleep(50);
    Changes->Take();
    TogglePromiscuous(Link, 2);
    ASSERT_TRUE(Readable(Changes->Descriptor(), 3000)) << "the kernel announces the flag";
    EXPECT_FALSE(Changes->Take());
    EXPECT_FALSE(Readable(Changes->Descriptor(), 0));
}

// More notices than the socket's buffer holds: the kernel drops some and says so; what was
// lost may have been a change, so the burst counts as one even if all that is read is not.
TEST_F(LinuxInterfaceChangesTest, OverrunCountsAsAChange)
{
    ASSERT_TRUE(WordAfter("ip -n NS link add " + Link + " type veth peer name " + Link + "p"));
    QThread::msleep(50);
    Changes->Take();
    const int smallest = 1;
    ASSERT_EQ(::setsockopt(Changes->Descriptor(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
    TogglePromiscuous(Link, 400);
    ASSERT_TRUE(Readable(Changes->Descriptor(), 3000));
    EXPECT_TRUE(Changes->Take());
    EXPECT_FALSE(Readable(Changes->Descriptor(), 0));
}

// ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> Notice(std::uint16_t type, unsigned change = 0, std::size_t body = sizeof(ifinfomsg))
{
    std::vector<std::uint8_t> bytes(NLMSG_ALIGN(NLMSG_LENGTH(body)));
    nlmsghdr header {};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body));
    header.nlmsg_type = type;
    std::memcpy(bytes.data(), &header, sizeof header);
    if (body >= sizeof(ifinfomsg)) {
        ifinfomsg info {};
        info.ifi_change = change;
        std::memcpy(bytes.data() + NLMSG_HDRLEN, &info, sizeof info);
    }
    return bytes;
}

// Notice with an attribute of Type and Size bytes after its link header.
std::vector<std::uint8_t> WithAttribute(std::vector<std::uint8_t> notice, std::uint16_t type, std::size_t size)
{
    const rtattr attribute {static_cast<unsigned short>(RTA_LENGTH(size)), type};
    const std::size_t at = notice.size();
    notice.resize(at + RTA_SPACE(size));
    std::memcpy(notice.data() + at, &attribute, sizeof attribute);
    nlmsghdr header;
    std::memcpy(&header, notice.data(), sizeof header);
    header.nlmsg_len = static_cast<std::uint32_t>(notice.size());
    std::memcpy(notice.data(), &header, sizeof header);
    return notice;
}

std::vector<std::uint8_t> Joined(std::vector<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(InterfaceChangeNotices, WhatAnnouncesAChange)
{
    std::vector<std::uint8_t> lying = Notice(RTM_DELLINK);
    lying[0] = 0xFF; // a length past the datagram's end: nothing of it is read
    const struct {
        const char* what;
        std::vector<std::uint8_t> datagram;
        bool change;
    } cases[] = {
        {"link added or changed, flags not said", Notice(RTM_NEWLINK), true},
        {"link went up", Notice(RTM_NEWLINK, IFF_UP | IFF_RUNNING), true},
        {"promiscuous flag only", Notice(RTM_NEWLINK, IFF_PROMISC), false},
        {"all-multicast flag only", Notice(RTM_NEWLINK, IFF_ALLMULTI), false},
        {"promiscuous and up", Notice(RTM_NEWLINK, IFF_PROMISC | IFF_UP), true},
        {"link cut short", Notice(RTM_NEWLINK, IFF_PROMISC, 4), true},
        {"link with its name", WithAttribute(Notice(RTM_NEWLINK), IFLA_IFNAME, 6), true},
        {"wireless event (a WiFi scan done)", WithAttribute(WithAttribute(Notice(RTM_NEWLINK), IFLA_IFNAME, 6), IFLA_WIRELESS, 16), false},
        {"wireless event and up", WithAttribute(Notice(RTM_NEWLINK, IFF_UP), IFLA_WIRELESS, 16), true},
        {"link deleted", Notice(RTM_DELLINK), true},
        {"address added", Notice(RTM_NEWADDR, 0, 8), true},
        {"address deleted", Notice(RTM_DELADDR, 0, 8), true},
        {"route", Notice(RTM_NEWROUTE, 0, 12), false},
        {"flag notice, then a deletion", Joined({Notice(RTM_NEWLINK, IFF_PROMISC), Notice(RTM_DELLINK)}), true},
        {"length past the end", lying, false},
        {"shorter than a header", std::vector<std::uint8_t>(8, 0x20), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnouncesInterfaceChange(c.datagram.data(), c.datagram.size()), c.change) << c.what;
}

} // namespace
