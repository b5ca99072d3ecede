// The NetBIOS fallback of the name lookup against a real nmbd in a namespace pair, where
// the C library's resolver knows neither machine and only NetBIOS can answer. The parent
// test needs root; the scenario it starts is disabled in ordinary runs.
#include "resolution/ComputersResolution.h"

#include "net/IntrfcesSvc.h"
#include "platform/linux_InterfaceTable.h"
#include "platform/linux_NameLookup.h"
#include "resolution/ResolutionTestSupport.h"
#include "support/NmbdPair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

using namespace nmbd_pair;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One lookup through the platform piece: its first result, or nothing.
std::optional<TNameLookupResult> LookUp(INameLookup& lookup, TLookupKind kind, const QString& text)
{
    const auto query = lookup.Begin(kind, text);
    if (!query)
        return std::nullopt;
    TNameLookupResult result;
    if (!query->Next(result))
        return std::nullopt;
    return result;
}

struct TComputerSeen {
    QString Name;
    QStringList Names;
    std::vector<IP4> IPs;
};

std::optional<TComputerSeen> Seen(CComputerResolutionSvc& svc, const QString& name)
{
    std::lock_guard guard(svc.Lock());
    TComputerObject* computer = svc.FindByName(name);
    if (!computer)
        return std::nullopt;
    TComputerSeen seen {computer->Name, {}, computer->IPs};
    computer->GetNames(seen.Names);
    return seen;
}

TEST(NetBiosInNamespace, NmbdAnswersNodeStatusAndBroadcastNameQueries)
{
    RunScenario("NetBiosScenario.LookupsAgainstNmbd");
}

TEST(NetBiosScenario, DISABLED_LookupsAgainstNmbd)
{
    if (!Inside())
        GTEST_SKIP() << "runs only inside the namespace that NetBiosInNamespace sets up";
    const IP4 peer = Ip(kPeerIP);

    LinuxInterfaceTable table;
    TVestrelInterfaces interfaces(table);
    const int adapter = interfaces.IndexOfIP(Ip(kOwnIP));
    ASSERT_GE(adapter, 0);
    interfaces.SetSelected(adapter, true);
    ASSERT_EQ(interfaces.SelectedBroadcasts(), std::vector<IP4> {Ip(kOwnBroadcast)});
    LinuxNameLookup lookup([&interfaces] { return interfaces.SelectedBroadcasts(); });

    // The system resolver knows neither the address nor the names.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(peer);
    char host[NI_MAXHOST];
    ASSERT_NE(getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                          NI_NAMEREQD), 0);
    addrinfo* found = nullptr;
    ASSERT_NE(getaddrinfo("NBFILES", nullptr, nullptr, &found), 0);

    // nmbd answers name queries once it has registered its names.
    const auto started = Clock::now();
    std::optional<TNameLookupResult> status, answer;
    while (!(status = LookUp(lookup, TLookupKind::AddressToName, kPeerIP)) && SecondsSince(started) < 60)
        SettleFor(0.5);
    ASSERT_TRUE(status) << "nmbd never answered a node status query";
    EXPECT_EQ(status->Name, "NBPEER");
    EXPECT_EQ(status->IPs, std::vector<IP4> {peer});
    while (!(answer = LookUp(lookup, TLookupKind::NameToAddress, "NBFILES")) && SecondsSince(started) < 60)
        SettleFor(0.5);
    ASSERT_TRUE(answer) << "nmbd never answered a name query";
    EXPECT_EQ(answer->Name, "NBFILES");
    EXPECT_EQ(answer->IPs, std::vector<IP4> {peer});

    {
        // An event's source address gets the machine's NetBIOS name, and the name of a
        // server found in the neighbourhood gets its address.
        CComputerResolutionSvc svc(lookup, LinuxMonotonicClock::Instance(), 3600);
        {
            std::lock_guard guard(svc.Lock());
            EXPECT_EQ(svc.ComputerByIP(peer), nullptr) << "unknown at first, queued";
        }
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard guard(svc.Lock());
            return svc.ComputerByIP(peer) != nullptr;
        }, 10));
        {
            std::lock_guard guard(svc.Lock());
            EXPECT_EQ(svc.ComputerByIP(peer)->Name, "NBPEER");
        }
        EXPECT_TRUE(svc.RequestName(QStringLiteral("nbfiles")));
        ASSERT_TRUE(WaitUntil([&] { return Seen(svc, QStringLiteral("nbfiles")).has_value(); }, 10));
        const TComputerSeen files = *Seen(svc, QStringLiteral("NBFILES"));
        EXPECT_EQ(files.Name, "NBPEER") << "the address belongs to the machine already known";
        EXPECT_EQ(files.Names, QStringList({"nbfiles", "NBPEER"}));
        EXPECT_EQ(files.IPs, std::vector<IP4> {peer});
    }
    {
        CComputerResolutionSvc svc(lookup, LinuxMonotonicClock::Instance(), 3600);
        EXPECT_TRUE(svc.RequestName(QStringLiteral("NbPeer")));
        ASSERT_TRUE(WaitUntil([&] { return Seen(svc, QStringLiteral("nbpeer")).has_value(); }, 10));
        EXPECT_EQ(Seen(svc, QStringLiteral("nbpeer"))->IPs, std::vector<IP4> {peer});
    }

    // A name nobody has: the broadcasts go unanswered and the lookup gives up in bounded time.
    auto asked = Clock::now();
    EXPECT_FALSE(LookUp(lookup, TLookupKind::NameToAddress, "NOSUCHPC"));
    EXPECT_LT(SecondsSince(asked), 6.0);
    // Names that cannot be NetBIOS names and networks not selected are not broadcast for.
    asked = Clock::now();
    EXPECT_FALSE(LookUp(lookup, TLookupKind::NameToAddress, "nbfiles.office"));
    interfaces.SetSelected(adapter, false);
    EXPECT_FALSE(LookUp(lookup, TLookupKind::NameToAddress, "NBFILES"));
    EXPECT_LT(SecondsSince(asked), 1.0);
    interfaces.SetSelected(adapter, true);

    // A node that takes the query and never answers: ending the lookup returns its fetch at
    // once and stops the retries.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in own {};
    own.sin_family = AF_INET;
    own.sin_port = htons(137);
    own.sin_addr.s_addr = htonl(Ip(kOwnIP));
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    const auto query = lookup.Begin(TLookupKind::AddressToName, kOwnIP);
    ASSERT_TRUE(query);
    auto fetch = std::async(std::launch::async, [&query] {
        TNameLookupResult result;
        return query->Next(result);
    });
    pollfd waiting {silent, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "no node status query came";
    char buffer[512];
    ASSERT_GT(recv(silent, buffer, sizeof buffer, 0), 0);
    const auto ended = Clock::now();
    query->End();
    EXPECT_FALSE(fetch.get());
    EXPECT_LT(SecondsSince(ended), 0.5);
    waiting.revents = 0;
    EXPECT_EQ(poll(&waiting, 1, 2500), 0) << "the query was sent again after the lookup ended";

    // The service's destruction while such a lookup waits does not wait for it.
    auto svc = std::make_unique<CComputerResolutionSvc>(lookup, LinuxMonotonicClock::Instance(), 3600);
    svc->RequestIP(Ip(kOwnIP));
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "no node status query came";
    const auto destroying = Clock::now();
    svc.reset();
    EXPECT_LT(SecondsSince(destroying), 0.5);
    close(silent);
}

} // namespace
