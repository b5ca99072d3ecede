// The computer-name service's tables, queues and notifications, with a scripted name
// service, so the resolver runs but answers only what a test sets up.
#include "resolution/ComputersResolution.h"

#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ResolutionTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Each test gets a fresh service over a scripted name lookup and a fake clock; OnChange callbacks
// are counted in Changes, and tests read the tables under the service's lock.
class ComputersResolutionTest : public ::testing::Test {
protected:
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    // A unique_ptr, so a test can destroy the service in the middle and check what happens to
    // notifications still pending.
    std::unique_ptr<CComputerResolutionSvc> Svc;
    // Incremented once per OnChange call; stays 0 until the main thread's event loop runs.
    int Changes = 0;

    void SetUp() override
    {
        // The refresh thread sleeps for the whole test.
        Svc = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, 3600.0);
        // Every notification must name this service as its sender.
        Svc->OnChange = [this](CComputerResolutionSvc* sender) {
            EXPECT_EQ(sender, Svc.get());
            ++Changes;
        };
    }

    // Keeps the resolver busy with a lookup that never ends, so the queues stay as the
    // test leaves them.
    void BlockResolver()
    {
        // The lookup for this address hangs, and the resolver has taken it off the queue. That is
        // why the tests that block still see IPQueueCount() at 0 before they queue anything.
        Lookup.SetHanging(TLookupKind::AddressToName, QStringLiteral("10.255.255.255"));
        Svc->RequestIP(Ip("10.255.255.255"));
        // Returns false if the resolver never reaches the hanging fetch in time, and the test
        // stops there.
        ASSERT_TRUE(Lookup.WaitForHangingFetch(5));
    }

    // The pointer is only compared with nullptr by the tests.
    TComputerObject* ByIP(const char* ip)
    {
        std::lock_guard guard(Svc->Lock());
        return Svc->ComputerByIP(Ip(ip));
    }

    // Copies the name while the lock is held; returns an empty QString when no computer has the
    // address.
    QString NameByIP(const char* ip)
    {
        std::lock_guard guard(Svc->Lock());
        TComputerObject* computer = Svc->ComputerByIP(Ip(ip));
        return computer ? computer->Name : QString();
    }

    // Builds a computer as a lookup would and passes ownership to AddOrUpdate. The default
    // interval is the one looked-up computers carry; pass 0 for the one hand-added computers get
    // (see the AddComputer test below).
    void Merge(const QString& name, std::vector<IP4> ips, QStringList aliases = {},
               TDateTime interval = kLookupRefreshInterval)
    {
        auto computer = std::make_unique<TComputerObject>();
        computer->Name = name;
        computer->IPs = std::move(ips);
        computer->RefreshInterval = interval;
        for (const QString& alias : aliases)
            computer->AddAlias(alias);
        Svc->AddOrUpdate(std::move(computer));
    }
};

// RequestIP returns false only when a computer already holds the address. A repeated request still
// returns true but does not add a second queue entry. A ComputerByIP miss queues the address too,
// so the count goes from 1 to 2.
TEST_F(ComputersResolutionTest, RequestIPQueuesEachUnknownAddressOnce)
{
    BlockResolver();
    Svc->AddComputer(QStringLiteral("known"), Ip("10.0.0.1"), 0);

    EXPECT_FALSE(Svc->RequestIP(Ip("10.0.0.1")));
    EXPECT_EQ(Svc->IPQueueCount(), 0u);

    EXPECT_TRUE(Svc->RequestIP(Ip("10.0.0.2")));
    EXPECT_TRUE(Svc->RequestIP(Ip("10.0.0.2"))) << "still without a computer while queued";
    EXPECT_EQ(Svc->IPQueueCount(), 1u);

    EXPECT_EQ(Svc->ComputerByIP(Ip("10.0.0.3")), nullptr);
    EXPECT_EQ(Svc->IPQueueCount(), 2u);
}

// Past kQueueLimit a request still returns true, but it is dropped. After kQueueLimit + 100
// requests each queue holds exactly kQueueLimit entries.
TEST_F(ComputersResolutionTest, QueuesAreBoundedAndRequestsBeyondThemAreDropped)
{
    BlockResolver();
    const auto limit = static_cast<IP4>(CComputerResolutionSvc::kQueueLimit);
    for (IP4 i = 0; i < limit + 100; ++i)
        ASSERT_TRUE(Svc->RequestIP(Ip("20.0.0.0") + i));
    EXPECT_EQ(Svc->IPQueueCount(), CComputerResolutionSvc::kQueueLimit);
    for (IP4 i = 0; i < limit + 100; ++i)
        ASSERT_TRUE(Svc->RequestName(QStringLiteral("host%1").arg(i)));
    EXPECT_EQ(Svc->NameQueueCount(), CComputerResolutionSvc::kQueueLimit);
}

// Names and aliases match without regard to case. A name queued as "printer" is not queued again
// as "PRINTER".
TEST_F(ComputersResolutionTest, RequestNameKnowsNamesAndAliasesInAnyCase)
{
    BlockResolver();
    Merge(QStringLiteral("fs01"), {Ip("10.0.0.5")}, {QStringLiteral("fileserver")});
    EXPECT_FALSE(Svc->RequestName(QStringLiteral("FILESERVER")));
    EXPECT_FALSE(Svc->RequestName(QStringLiteral("Fs01")));
    EXPECT_EQ(Svc->NameQueueCount(), 0u);

    EXPECT_TRUE(Svc->RequestName(QStringLiteral("printer")));
    EXPECT_TRUE(Svc->RequestName(QStringLiteral("PRINTER")));
    EXPECT_EQ(Svc->NameQueueCount(), 1u);
}

// "FileServer" matches fs01's alias, so the result merges into fs01 instead of becoming a second
// computer. The stored name keeps its spelling, the address list is replaced outright, and the
// refresh interval becomes the looked-up one.
TEST_F(ComputersResolutionTest, ResultNamedLikeAnAliasMergesIntoThatComputer)
{
    Svc->AddComputer(QStringLiteral("fs01"), Ip("10.0.0.5"), 0);
    Merge(QStringLiteral("fs01"), {Ip("10.0.0.5")}, {QStringLiteral("fileserver")}, 0);
    Merge(QStringLiteral("FileServer"), {Ip("10.0.0.6"), Ip("10.0.0.7")});

    ASSERT_EQ(Svc->Count(), 1);
    TComputerObject* computer = Svc->GetComputer(0);
    EXPECT_EQ(computer->Name, QStringLiteral("fs01"));
    EXPECT_EQ(computer->IPs, (std::vector<IP4> {Ip("10.0.0.6"), Ip("10.0.0.7")}));
    EXPECT_DOUBLE_EQ(computer->RefreshInterval, kLookupRefreshInterval);
    EXPECT_EQ(NameByIP("10.0.0.6"), QStringLiteral("fs01"));
    EXPECT_EQ(ByIP("10.0.0.5"), nullptr) << "the old address is no longer this computer's";
}

// A hand-added entry with the same name, in any case, replaces the address list and sets
// RefreshInterval to 0. The name keeps the spelling the computer already had.
TEST_F(ComputersResolutionTest, AddComputerOverALookedUpComputerReplacesItsAddressesAndStopsRefresh)
{
    Merge(QStringLiteral("fs01"), {Ip("10.0.0.5"), Ip("10.0.0.6")});
    Svc->AddComputer(QStringLiteral("FS01"), Ip("10.0.0.9"), 0);
    ASSERT_EQ(Svc->Count(), 1);
    EXPECT_EQ(Svc->GetComputer(0)->IPs, std::vector<IP4> {Ip("10.0.0.9")});
    EXPECT_EQ(Svc->GetComputer(0)->RefreshInterval, 0);
    EXPECT_EQ(Svc->GetComputer(0)->Name, QStringLiteral("fs01"));
}

// When two computers share an address, the address maps to the first one. Updating beta again
// moves the mapping to beta.
TEST_F(ComputersResolutionTest, SharedAddressBelongsToTheFirstUntilTheOtherIsUpdated)
{
    Merge(QStringLiteral("alpha"), {Ip("10.0.0.1")});
    Merge(QStringLiteral("beta"), {Ip("10.0.0.1")});
    EXPECT_EQ(NameByIP("10.0.0.1"), QStringLiteral("alpha"));
    Merge(QStringLiteral("beta"), {Ip("10.0.0.1")});
    EXPECT_EQ(NameByIP("10.0.0.1"), QStringLiteral("beta"));
}

TEST_F(ComputersResolutionTest, UpdateThatDropsAnAddressLeavesItWithTheComputerHoldingIt)
{
    Merge(QStringLiteral("alpha"), {Ip("10.0.0.1")});
    Merge(QStringLiteral("beta"), {Ip("10.0.0.1"), Ip("10.0.0.2")});
    Merge(QStringLiteral("beta"), {Ip("10.0.0.2")});
    EXPECT_EQ(NameByIP("10.0.0.1"), QStringLiteral("alpha"));
    EXPECT_EQ(NameByIP("10.0.0.2"), QStringLiteral("beta"));
}

// Removal matches names without regard to case. An address held only by the removed computer maps
// to nothing afterwards.
TEST_F(ComputersResolutionTest, RemovingAComputerLeavesOtherComputersTheirAddresses)
{
    Merge(QStringLiteral("alpha"), {Ip("10.0.0.1")});
    Merge(QStringLiteral("beta"), {Ip("10.0.0.1"), Ip("10.0.0.2")});
    Svc->RemoveComputer(QStringLiteral("BETA"));
    EXPECT_EQ(NameByIP("10.0.0.1"), QStringLiteral("alpha"));
    EXPECT_EQ(ByIP("10.0.0.2"), nullptr);
    ASSERT_EQ(Svc->Count(), 1);

    // An address the removed computer held passes to another holder of it.
    Merge(QStringLiteral("gamma"), {Ip("10.0.0.1")});
    Svc->RemoveComputer(QStringLiteral("alpha"));
    EXPECT_EQ(NameByIP("10.0.0.1"), QStringLiteral("gamma"));
}

// Ten merges and one removal of a name that does not exist give 11 notifications, so even a
// removal that found nothing sends one. They arrive only through processEvents.
TEST_F(ComputersResolutionTest, EveryMergeAndRemovalGivesOneChangeOnTheMainThread)
{
    for (int i = 0; i < 10; ++i)
        Merge(QStringLiteral("pc%1").arg(i), {Ip("10.1.0.0") + static_cast<IP4>(i)});
    Svc->RemoveComputer(QStringLiteral("nobody"));
    EXPECT_EQ(Changes, 0) << "nothing before the main thread handles its messages";
    QCoreApplication::processEvents();
    EXPECT_EQ(Changes, 11);
    EXPECT_EQ(Svc->Count(), 10);
}

// Destroying the service before the event loop runs drops the queued notification.
TEST_F(ComputersResolutionTest, PendingChangesDieWithTheService)
{
    Svc->AddComputer(QStringLiteral("pc"), Ip("10.0.0.1"), 0);
    Svc.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(Changes, 0);
}

// IndexOfName also matches aliases, ignoring case, and returns -1 when nothing matches.
TEST_F(ComputersResolutionTest, FindByNameAndIndexOfNameFollowListOrder)
{
    Merge(QStringLiteral("alpha"), {Ip("10.0.0.1")}, {QStringLiteral("shared")});
    Merge(QStringLiteral("beta"), {Ip("10.0.0.2")});
    std::lock_guard guard(Svc->Lock());
    EXPECT_EQ(Svc->IndexOfName(QStringLiteral("BETA")), 1);
    EXPECT_EQ(Svc->IndexOfName(QStringLiteral("Shared")), 0);
    EXPECT_EQ(Svc->IndexOfName(QStringLiteral("gamma")), -1);
    EXPECT_EQ(Svc->FindByName(QStringLiteral("alpha")), Svc->GetComputer(0));
    EXPECT_EQ(Svc->FindByName(QStringLiteral("gamma")), nullptr);
}

// Indexes -1 and 1 on a list of one both throw EListError, and the message includes the index.
TEST_F(ComputersResolutionTest, GetComputerOutsideTheListRaisesTheListIndexError)
{
    Merge(QStringLiteral("alpha"), {Ip("10.0.0.1")});
    EXPECT_NO_THROW(Svc->GetComputer(0));
    for (int index : {-1, 1}) {
        try {
            Svc->GetComputer(index);
            ADD_FAILURE() << index;
        } catch (const EListError& error) {
            EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

// AddAlias returns false for a duplicate that differs only in case, including Cyrillic letters.
// GetNames first clears "old", then lists the aliases sorted without regard to case, then the
// name.
TEST(ComputerObject, AliasesStaySortedAndUniqueIgnoringCase)
{
    TComputerObject computer;
    computer.Name = QStringLiteral("fs01");
    EXPECT_TRUE(computer.AddAlias(QStringLiteral("zeta")));
    EXPECT_TRUE(computer.AddAlias(QStringLiteral("Alpha")));
    EXPECT_FALSE(computer.AddAlias(QStringLiteral("ZETA")));
    EXPECT_TRUE(computer.AddAlias(QStringLiteral("беta")));
    EXPECT_FALSE(computer.AddAlias(QStringLiteral("БЕTA")));
    QStringList names {QStringLiteral("old")};
    computer.GetNames(names);
    EXPECT_EQ(names, QStringList({"Alpha", "zeta", "беta", "fs01"}));
    EXPECT_TRUE(computer.HasName(QStringLiteral("FS01")));
    EXPECT_TRUE(computer.HasName(QStringLiteral("БЕTA")));
}

// Age is in days: 360 s after LastUpdateTick gives 360 / 86400 = 1/240.
TEST(ComputerObject, AgeIsDaysSinceTheLastUpdate)
{
    TComputerObject computer;
    computer.LastUpdateTick = 1000;
    EXPECT_DOUBLE_EQ(computer.Age(1000 + 360), 360 / 86400.0);
}

} // namespace
