// The program's own services against a real nmbd in a namespace pair where the C library's
// resolver knows no machine: the computer-name service the program creates asks NetBIOS
// on the adapters the user selected. The parent test needs root; the scenario it starts
// is disabled in ordinary runs.
#include "app/VestrelEnv.h"

#include "net/IntrfcesSvc.h"
#include "platform/linux_NameLookup.h"
#include "resolution/ComputersResolution.h"
#include "resolution/NetHoodSvc.h"
#include "support/NmbdPair.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace nmbd_pair;

template <class Condition>
bool WaitFor(Condition condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(VestrelEnvNetBios, WalkServersAndEventSourcesGetNetBiosAnswers)
{
    RunScenario("VestrelEnvNetBiosScenario.ServicesOfTheProgram");
}

TEST(VestrelEnvNetBiosScenario, DISABLED_ServicesOfTheProgram)
{
    if (!Inside())
        GTEST_SKIP() << "runs only inside the namespace that VestrelEnvNetBios sets up";
    const auto ip = [](const char* text) { return StrToIP(QString::fromLatin1(text)); };
    // Until nmbd has registered its names, NetBIOS lookups find nothing.
    LinuxNameLookup probe([&] { return std::vector<std::uint32_t> {ip(kOwnBroadcast)}; });
    const auto answers = [&](TLookupKind kind, const QString& text) {
        const auto query = probe.Begin(kind, text);
        TNameLookupResult result;
        return query && query->Next(result);
    };
    ASSERT_TRUE(WaitFor([&] { return answers(TLookupKind::AddressToName, kPeerIP); }, 60));
    ASSERT_TRUE(WaitFor([&] { return answers(TLookupKind::NameToAddress, "NBFILES"); }, 60));

    TVestrelEnv env;
    const std::vector<TServiceSlot> slotList = env.ServiceSlots();
    // The services up to the neighbourhood, as the main window creates them.
    std::vector<TServiceSlot> created;
    for (const TServiceSlot& slot : slotList) {
        if (slot.Name == QLatin1String("Monitoring"))
            break;
        slot.Create();
        created.push_back(slot);
    }
    TVestrelInterfaces& adapters = *env.Interfaces();
    CComputerResolutionSvc& computers = *env.Computers();
    const int adapter = adapters.IndexOfIP(ip(kOwnIP));
    ASSERT_GE(adapter, 0);
    adapters.SetSelected(adapter, true);

    // An event's source: ComputerByIP queues the address and names it once NetBIOS answered.
    const auto nameOf = [&](IP4 address) {
        std::lock_guard guard(computers.Lock());
        TComputerObject* computer = computers.ComputerByIP(address);
        return computer ? computer->Name : QString();
    };
    ASSERT_TRUE(WaitFor([&] { return nameOf(ip(kPeerIP)) == QLatin1String("NBPEER"); }, 10))
        << "the peer's address never got its NetBIOS name";

    // A server the neighbourhood walk reports gets its address by a broadcast name query.
    const auto addressesOf = [&](const QString& name) {
        std::lock_guard guard(computers.Lock());
        TComputerObject* computer = computers.FindByName(name);
        return computer ? computer->IPs : std::vector<IP4> {};
    };
    env.NetHood()->OnComputerFound(QStringLiteral("NBFILES"));
    EXPECT_TRUE(WaitFor([&] { return !addressesOf(QStringLiteral("NBFILES")).empty(); }, 10));
    EXPECT_EQ(addressesOf(QStringLiteral("NBFILES")), std::vector<IP4> {ip(kPeerIP)});

    std::stable_sort(created.begin(), created.end(),
                     [](const TServiceSlot& a, const TServiceSlot& b) { return a.FreeOrder < b.FreeOrder; });
    for (const TServiceSlot& slot : created)
        slot.Free();
}

} // namespace
