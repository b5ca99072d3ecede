// The resolver and refresh threads against a scripted name service and a clock the tests
// drive. The refresh cycle is shortened to a few milliseconds of real time; whether a
// computer is due depends only on the fake clock.
#include "resolution/ComputersResolution.h"

#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ResolutionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

namespace {

constexpr auto Reverse = TLookupKind::AddressToName;
constexpr auto Forward = TLookupKind::NameToAddress;

// The service is created only in Start, so a test can script the lookup before the resolver and
// refresh threads begin.
class NameLookupThreadsTest : public ::testing::Test {
protected:
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<CComputerResolutionSvc> Svc;

    void Start(double refreshCycleSeconds = 3600.0)
    {
        Svc = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, refreshCycleSeconds);
    }

    // Returns early when a test has already destroyed the service or never started it. Otherwise
    // the destructor, which stops both threads, must finish within one second.
    void TearDown() override
    {
        // A stop that hangs fails the test instead of the whole run.
        if (!Svc)
            return;
        const auto started = std::chrono::steady_clock::now();
        Svc.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }

    std::vector<IP4> IPsOf(const QString& name)
    {
        std::lock_guard guard(Svc->Lock());
        TComputerObject* computer = Svc->FindByName(name);
        return computer ? computer->IPs : std::vector<IP4> {};
    }

    QStringList NamesOf(const QString& name)
    {
        std::lock_guard guard(Svc->Lock());
        QStringList names;
        if (TComputerObject* computer = Svc->FindByName(name))
            computer->GetNames(names);
        return names;
    }

    // A side effect: an address nobody holds gets queued, so polling this also requests the
    // address.
    bool Known(const char* ip)
    {
        std::lock_guard guard(Svc->Lock());
        return !Svc->RequestIP(Ip(ip));
    }

    // Waits until the resolver has taken and finished everything queued.
    bool ResolverIdle()
    {
        return WaitUntil([this] {
            return Svc->IPQueueCount() == 0 && Svc->NameQueueCount() == 0 && Lookup.OpenCount() == 0;
        });
    }

    int Computers()
    {
        std::lock_guard guard(Svc->Lock());
        return Svc->Count();
    }

    // Returns -1 when no computer has the name, which tells it apart from 0 retries.
    int Retries(const QString& name)
    {
        std::lock_guard guard(Svc->Lock());
        TComputerObject* computer = Svc->FindByName(name);
        return computer ? computer->Retries : -1;
    }

    // Lets the refresh thread run a good number of cycles.
    void RunRefreshCycles() { SettleFor(0.15); }
};

// Two requests made before the answer arrives lead to one fetch, and a request once the computer
// is known leads to none, so the count stays at 1. A new computer starts with 0 retries, the
// looked-up interval, and LastUpdateTick equal to the fake clock.
TEST_F(NameLookupThreadsTest, ReverseLookupResultBecomesAComputerAndIsNotLookedUpAgain)
{
    Lookup.SetAnswer(Reverse, QStringLiteral("10.0.0.5"), {{QStringLiteral("fs01"), {Ip("10.0.0.5")}}});
    Start();
    Svc->RequestIP(Ip("10.0.0.5"));
    Svc->RequestIP(Ip("10.0.0.5"));
    ASSERT_TRUE(WaitUntil([this] { return Known("10.0.0.5"); }));
    EXPECT_EQ(IPsOf(QStringLiteral("fs01")), std::vector<IP4> {Ip("10.0.0.5")});
    Svc->RequestIP(Ip("10.0.0.5"));
    ASSERT_TRUE(ResolverIdle());
    EXPECT_EQ(Lookup.CountOf(Reverse, QStringLiteral("10.0.0.5")), 1);

    std::lock_guard guard(Svc->Lock());
    TComputerObject* computer = Svc->FindByName(QStringLiteral("fs01"));
    EXPECT_EQ(computer->Retries, 0);
    EXPECT_DOUBLE_EQ(computer->RefreshInterval, kLookupRefreshInterval);
    EXPECT_DOUBLE_EQ(computer->LastUpdateTick, Clock.Seconds());
    EXPECT_GT(computer->LastUpdate, 0);
}

// The reverse answer is named "FS01", which matches fs01 ignoring case. It merges into fs01 and
// replaces its hand-added address.
TEST_F(NameLookupThreadsTest, ReverseResultMergesIntoTheComputerOfThatName)
{
    Lookup.SetAnswer(Reverse, QStringLiteral("10.0.0.7"), {{QStringLiteral("FS01"), {Ip("10.0.0.7")}}});
    Start();
    Svc->AddComputer(QStringLiteral("fs01"), Ip("10.0.0.5"), 0);
    Svc->RequestIP(Ip("10.0.0.7"));
    ASSERT_TRUE(WaitUntil([this] { return Known("10.0.0.7"); }));
    EXPECT_EQ(Computers(), 1);
    EXPECT_EQ(IPsOf(QStringLiteral("fs01")), std::vector<IP4> {Ip("10.0.0.7")});
}

// With a 50 ms refresh cycle the negative cache is emptied quickly. While an address is cached,
// RequestIP returns true but queues nothing. Once the cache is emptied, a new request fetches
// again, making two fetches.
TEST_F(NameLookupThreadsTest, UnresolvableAddressIsCachedUntilTheRefreshCycleEmptiesTheCache)
{
    Start(0.05);
    Svc->RequestIP(Ip("10.0.0.9"));
    ASSERT_TRUE(WaitUntil([this] { return Svc->IsUnresolvable(Ip("10.0.0.9")); }));
    EXPECT_TRUE(Svc->RequestIP(Ip("10.0.0.9")));
    EXPECT_EQ(Svc->IPQueueCount(), 0u) << "a cached address is not queued";
    ASSERT_TRUE(WaitUntil([this] { return !Svc->IsUnresolvable(Ip("10.0.0.9")); }));
    Svc->RequestIP(Ip("10.0.0.9"));
    ASSERT_TRUE(WaitUntil([this] { return Lookup.CountOf(Reverse, QStringLiteral("10.0.0.9")) == 2; }));
}

// All three are queued under the lock before the resolver can take any of them. Addresses go first
// even though the name was queued first.
TEST_F(NameLookupThreadsTest, AddressesAreLookedUpBeforeNames)
{
    Start();
    {
        std::lock_guard guard(Svc->Lock());
        Svc->RequestName(QStringLiteral("printer"));
        Svc->RequestIP(Ip("10.0.0.1"));
        Svc->RequestIP(Ip("10.0.0.2"));
    }
    ASSERT_TRUE(ResolverIdle());
    EXPECT_EQ(Lookup.Queries(), QStringList({"reverse:10.0.0.1", "reverse:10.0.0.2", "forward:printer"}));
}

// AddComputer makes both queued items known before the resolver reaches them. The pause gives a
// late fetch time to show up in Queries.
TEST_F(NameLookupThreadsTest, QueuedItemThatBecameKnownMeanwhileIsNotLookedUp)
{
    Start();
    {
        std::lock_guard guard(Svc->Lock());
        Svc->RequestIP(Ip("10.0.0.1"));
        Svc->RequestName(QStringLiteral("printer"));
        Svc->AddComputer(QStringLiteral("printer"), Ip("10.0.0.1"), 0);
    }
    ASSERT_TRUE(ResolverIdle());
    SettleFor(0.02);
    EXPECT_TRUE(Lookup.Queries().isEmpty()) << Lookup.Queries().join(' ').toStdString();
}

// The answer names fs01, so the asked name "fileserver" becomes its alias, and asking for it again
// in capitals queues nothing.
TEST_F(NameLookupThreadsTest, ForwardResultUnderAnotherNameGetsTheAskedNameAsAlias)
{
    Lookup.SetAnswer(Forward, QStringLiteral("fileserver"), {{QStringLiteral("fs01"), {Ip("10.0.0.5")}}});
    Start();
    EXPECT_TRUE(Svc->RequestName(QStringLiteral("fileserver")));
    ASSERT_TRUE(WaitUntil([this] { return !IPsOf(QStringLiteral("fs01")).empty(); }));
    EXPECT_EQ(NamesOf(QStringLiteral("fs01")), QStringList({"fileserver", "fs01"}));
    EXPECT_FALSE(Svc->RequestName(QStringLiteral("FILESERVER")));
}

TEST_F(NameLookupThreadsTest, ForwardResultWhoseAddressIsKnownMergesIntoThatComputer)
{
    Lookup.SetAnswer(Forward, QStringLiteral("fs01"),
                     {{QStringLiteral("FS01"), {Ip("10.0.0.5"), Ip("10.0.0.6")}}});
    Start();
    Svc->AddComputer(QStringLiteral("storage"), Ip("10.0.0.5"), 0);
    Svc->RequestName(QStringLiteral("fs01"));
    ASSERT_TRUE(WaitUntil([this] { return IPsOf(QStringLiteral("storage")).size() == 2; }));
    EXPECT_EQ(Computers(), 1);
    EXPECT_EQ(NamesOf(QStringLiteral("fs01")), QStringList({"FS01", "storage"}));
}

// A forward lookup with no answer, a refused one and a refused reverse one add no computer. The
// refused address is not marked unresolvable. A failed name is not cached either, so asking again
// fetches it a second time.
TEST_F(NameLookupThreadsTest, FailedOrRefusedForwardLookupLeavesNoTrace)
{
    Lookup.SetRefused(Forward, QStringLiteral("refused"));
    Lookup.SetRefused(Reverse, QStringLiteral("10.0.0.3"));
    Start();
    Svc->RequestName(QStringLiteral("nobody"));
    Svc->RequestName(QStringLiteral("refused"));
    Svc->RequestIP(Ip("10.0.0.3"));
    ASSERT_TRUE(ResolverIdle());
    EXPECT_EQ(Computers(), 0);
    EXPECT_FALSE(Svc->IsUnresolvable(Ip("10.0.0.3"))) << "a lookup that could not begin marks nothing";
    EXPECT_TRUE(Svc->RequestName(QStringLiteral("nobody")));
    ASSERT_TRUE(WaitUntil([this] { return Lookup.CountOf(Forward, QStringLiteral("nobody")) == 2; }));
}

// Each test starts with fs01 looked up once, at the fake clock's current time, and a 5 ms refresh
// cycle.
class RefreshScheduleTest : public NameLookupThreadsTest {
protected:
    void SetUp() override
    {
        Lookup.SetAnswer(Forward, QStringLiteral("fs01"), {{QStringLiteral("fs01"), {Ip("10.0.0.5")}}});
        Start(0.005);
        Svc->RequestName(QStringLiteral("fs01"));
        ASSERT_TRUE(WaitUntil([this] { return !IPsOf(QStringLiteral("fs01")).empty(); }));
    }
    // Subtracts the first lookup made in SetUp.
    int Refreshes() { return Lookup.CountOf(Forward, QStringLiteral("fs01")) - 1; }
};

// 299 s is not yet due and 301 s is. After a successful refresh nothing more happens within the
// same fake time, and Retries stays 0.
TEST_F(RefreshScheduleTest, ComputerIsRefreshedOnlyAfterFiveMinutes)
{
    Clock.Advance(299);
    RunRefreshCycles();
    EXPECT_EQ(Refreshes(), 0);
    Clock.Advance(2);
    ASSERT_TRUE(WaitUntil([this] { return Refreshes() == 1; }));
    RunRefreshCycles();
    EXPECT_EQ(Refreshes(), 1) << "a successful refresh starts the five minutes again";
    EXPECT_EQ(Retries(QStringLiteral("fs01")), 0);
}

// The first failed refresh sets Retries to 1. The next try comes only after 60 more seconds, and
// that second failure removes the computer and its address with it.
TEST_F(RefreshScheduleTest, TwoFruitlessRefreshesInARowRemoveTheComputer)
{
    Lookup.ClearAnswer(Forward, QStringLiteral("fs01"));
    Clock.Advance(301);
    ASSERT_TRUE(WaitUntil([this] { return Retries(QStringLiteral("fs01")) == 1; }));
    RunRefreshCycles();
    EXPECT_EQ(Refreshes(), 1) << "the next try waits one minute more";
    EXPECT_EQ(Computers(), 1);
    Clock.Advance(60);
    ASSERT_TRUE(WaitUntil([this] { return Computers() == 0; }));
    EXPECT_EQ(Refreshes(), 2);
    EXPECT_FALSE(Known("10.0.0.5"));
}

// 400 s is past both the first deadline (300) and the retry deadline (360). One pass therefore
// makes both refused tries and removes the computer without advancing the clock further.
TEST_F(RefreshScheduleTest, LongOverdueComputerIsTriedTwiceInOnePass)
{
    Lookup.SetRefused(Forward, QStringLiteral("fs01"));
    Clock.Advance(400);
    ASSERT_TRUE(WaitUntil([this] { return Computers() == 0; }));
    EXPECT_EQ(Refreshes(), 2);
}

// The refresh answers as fs02 at another address, so fs02 appears as a computer of its own. fs01
// keeps its address while its retries grow to at least 2.
TEST_F(RefreshScheduleTest, RefreshUnderAnotherNameKeepsTheComputer)
{
    Lookup.SetAnswer(Forward, QStringLiteral("fs01"), {{QStringLiteral("fs02"), {Ip("10.0.0.6")}}});
    Clock.Advance(301);
    ASSERT_TRUE(WaitUntil([this] { return !IPsOf(QStringLiteral("fs02")).empty(); }));
    Clock.Advance(120);
    RunRefreshCycles();
    EXPECT_GE(Retries(QStringLiteral("fs01")), 2);
    EXPECT_EQ(IPsOf(QStringLiteral("fs01")), std::vector<IP4> {Ip("10.0.0.5")});
}

// AddComputer with interval 0 turns the looked-up fs01 into a hand-added computer too. A day later
// neither one has been fetched.
TEST_F(RefreshScheduleTest, ComputerAddedByHandIsNeverRefreshed)
{
    Svc->AddComputer(QStringLiteral("manual"), Ip("10.0.0.8"), 0);
    Svc->AddComputer(QStringLiteral("fs01"), Ip("10.0.0.5"), 0);
    Clock.Advance(86400);
    RunRefreshCycles();
    EXPECT_EQ(Lookup.CountOf(Forward, QStringLiteral("manual")), 0);
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_EQ(Computers(), 2);
}

// The second address stays queued behind the hanging fetch. The prompt stop is checked by
// TearDown.
TEST_F(NameLookupThreadsTest, StopEndsAHangingReverseLookupAtOnce)
{
    Lookup.SetHanging(Reverse, QStringLiteral("10.0.0.1"));
    Start();
    Svc->RequestIP(Ip("10.0.0.1"));
    Svc->RequestIP(Ip("10.0.0.2"));
    ASSERT_TRUE(Lookup.WaitForHangingFetch(5));
    // TearDown stops the service and checks that it is prompt.
}

// After the first successful lookup the name is made to hang. Advancing 400 s makes it due, so the
// refresh thread is stuck inside the fetch when the test stops the service.
TEST_F(NameLookupThreadsTest, StopEndsAHangingRefreshAtOnce)
{
    Lookup.SetAnswer(Forward, QStringLiteral("fs01"), {{QStringLiteral("fs01"), {Ip("10.0.0.5")}}});
    Start(0.005);
    Svc->RequestName(QStringLiteral("fs01"));
    ASSERT_TRUE(WaitUntil([this] { return !IPsOf(QStringLiteral("fs01")).empty(); }));
    Lookup.SetHanging(Forward, QStringLiteral("fs01"));
    Clock.Advance(400);
    ASSERT_TRUE(Lookup.WaitForHangingFetch(5));
}

// A stop that comes while the resolver waits for the lock with an item in hand must keep
// it from beginning that lookup: nothing would ever end it. The stop is made to take the
// lock first.
TEST_F(NameLookupThreadsTest, NoLookupBeginsAfterTheStopRequest)
{
    Lookup.SetHanging(Reverse, QStringLiteral("10.0.0.1"));
    // Five rounds, because the race it sets up is not certain to happen in the same order each
    // time.
    for (int round = 0; round < 5; ++round) {
        Start();
        // The threads use this raw pointer because Svc.reset() runs while they are still going,
        // and reading Svc from them would race with that reset.
        CComputerResolutionSvc* svc = Svc.get();
        std::promise<void> holding, request;
        std::thread holder([&] {
            std::lock_guard guard(svc->Lock());
            holding.set_value();
            request.get_future().wait();
            // The address queued here hangs, so a resolver that took it after the stop would never
            // return.
            svc->RequestIP(Ip("10.0.0.1"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the resolver now waits too
        });
        holding.get_future().wait();
        std::thread trigger([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the stop waits for the lock
            request.set_value();
        });
        std::promise<void> done;
        // Exits the whole process if the stop hangs, since otherwise the joins below would wait
        // forever. _Exit skips the destructors that would hang as well.
        std::thread watchdog([future = done.get_future()] {
            if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                std::fprintf(stderr, "the stop waits for a lookup nothing ends\n");
                std::_Exit(1);
            }
        });
        // Blocks on the lock held by holder; this is the stop the test times.
        Svc.reset();
        done.set_value();
        watchdog.join();
        holder.join();
        trigger.join();
    }
}

} // namespace
