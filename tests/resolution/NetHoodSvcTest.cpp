/*
 * Tests for CNetHoodSvc, run against a FakeNetEnum whose neighbourhood and failures each test sets
 * up. A test calls Update, which walks on a separate walker thread, then pumps the main thread's
 * Qt queue until the service's OnUpdated callback has been delivered. Recorder collects the
 * callbacks, and the built tree is read under svc.Lock. The HeldWalk fixture parks the walker
 * inside a fake step, so tests can call Update, GetNode or the destructor while a walk is in
 * progress.
 */
#include "platform/Errors.h"
#include "platform/fake_NetEnum.h"
#include "resolution/NetHoodSvc.h"
#include "support/SampleNeighbourhood.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

// Runs the main thread's queue until cond holds (or a generous bound passes).
template <typename Cond>
bool PumpUntil(Cond cond, int ms = 5000)
{
    // Times out with false instead of failing, so callers choose whether that is fatal. With a
    // condition that is never true, it just waits out the bound while delivering any late
    // messages.
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > ms)
            return false;
        // Processes events for at most 10 ms per call, so cond is checked again often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Records what the service reports on the main thread.
struct Recorder {
    explicit Recorder(CNetHoodSvc& svc)
    {
        // Records IsIdle when the report is delivered. A finished walk reports true; an aborted
        // walk's report, arriving while the next walk runs, shows false.
        svc.OnUpdated = [this](CNetHoodSvc* sender) {
            ++Updated;
            IdleAtUpdate.push_back(sender->IsIdle());
        };
        svc.OnComputerFound = [this](const QString& name) { Found << name; };
    }
    int Updated = 0;
    std::vector<bool> IdleAtUpdate;
    QStringList Found;
};

// Follows the FirstChild/NextSibling chain, so it lists children only; top-level nodes have no
// sibling links.
QStringList Children(const TNetHoodObject* node)
{
    QStringList names;
    for (const TNetHoodObject* child = node->FirstChild(); child; child = child->NextSibling())
        names << child->DisplayName();
    return names;
}

// ASSERT_TRUE here returns from this helper only, so the calling test continues even if no update
// arrived.
void Walk(CNetHoodSvc& svc, Recorder& rec)
{
    svc.Update();
    ASSERT_TRUE(PumpUntil([&] { return rec.Updated > 0; }));
}

} // namespace

TEST(NetHoodSvc, WalksBreadthFirstAndReportsEachServerOnce)
{
    FakeNetEnum net(SampleNeighbourhood());
    CNetHoodSvc svc(net);
    Recorder rec(svc);
    Walk(svc, rec);

    EXPECT_EQ(rec.Updated, 1);
    EXPECT_EQ(rec.IdleAtUpdate, std::vector<bool>{true});
    // Breadth first: the root "", then both domains, then each server in the order found, before
    // any share.
    EXPECT_EQ(net.OpenedContainers(),
              QStringList({"", "WG1", "WG2", "\\\\BETA", "\\\\ALPHA", "\\\\GAMMA"}));
    // Found keeps discovery order, while Servers() here comes back in name order.
    EXPECT_EQ(rec.Found, QStringList({"BETA", "ALPHA", "GAMMA"}));
    EXPECT_EQ(svc.Servers(), QStringList({"\\\\ALPHA", "\\\\BETA", "\\\\GAMMA"}));

    // The guard holds the service lock until the end of the test while the tree is read.
    std::lock_guard guard(svc.Lock);
    ASSERT_TRUE(svc.IsIdle());
    ASSERT_EQ(svc.Count(), 2);
    const TNetHoodObject* wg1 = svc.GetNode(0);
    EXPECT_EQ(wg1->DisplayName(), "WG1");
    EXPECT_EQ(wg1->Parent(), nullptr);
    EXPECT_EQ(wg1->NextSibling(), nullptr);  // top-level nodes are reached by index
    // Children keep discovery order, BETA before ALPHA, so GetChild(1) below is ALPHA.
    EXPECT_EQ(Children(wg1), QStringList({"\\\\BETA", "\\\\ALPHA"}));
    const TNetHoodObject* alpha = wg1->GetChild(1);
    EXPECT_EQ(alpha->Parent(), wg1);
    EXPECT_EQ(alpha->Comment(), "first");
    EXPECT_EQ(Children(alpha), QStringList({"\\\\ALPHA\\pub", "\\\\ALPHA\\music"}));
    const TNetHoodObject* pub = alpha->FirstChild();
    EXPECT_EQ(pub->Comment(), "Public");
    EXPECT_EQ(pub->Count(), 0);  // shares are not containers
    EXPECT_EQ(pub->NetResource().dwDisplayType, RESOURCEDISPLAYTYPE_SHARE);
    EXPECT_EQ(Children(svc.GetNode(1)), QStringList({"\\\\GAMMA"}));

    // One session per walk, used and freed on the walker thread, nothing left open.
    EXPECT_EQ(net.SessionsOpened(), 1);
    EXPECT_EQ(net.SessionsClosed(), 1);
    EXPECT_EQ(net.EnumerationsOpen(), 0);
    EXPECT_FALSE(net.WrongThreadUsed());
}

// Alpha, ALPHA and alpha differ only in case, so they count as one server. The first, under WG1,
// is kept. WG2 ends up empty, and only \\Alpha is opened, so the share "never" is not reached.
TEST(NetHoodSvc, ServerListedTwiceOrInOtherCaseIsKeptOnceUnderTheFirstDomain)
{
    FakeNetEnum net({
        FakeDomain("WG1"),
        FakeDomain("WG2"),
        FakeServer("WG1", "Alpha"),
        FakeServer("WG2", "ALPHA"),
        FakeServer("WG2", "alpha"),
        FakeShare("Alpha", "s"),
        FakeShare("ALPHA", "never"),
    });
    CNetHoodSvc svc(net);
    Recorder rec(svc);
    Walk(svc, rec);

    EXPECT_EQ(rec.Found, QStringList({"Alpha"}));
    EXPECT_EQ(svc.Servers(), QStringList({"\\\\Alpha"}));
    std::lock_guard guard(svc.Lock);
    EXPECT_EQ(Children(svc.GetNode(0)), QStringList({"\\\\Alpha"}));
    EXPECT_EQ(svc.GetNode(1)->Count(), 0);
    EXPECT_EQ(net.OpenedContainers(), QStringList({"", "WG1", "WG2", "\\\\Alpha"}));
}

// TopLevel holds the expected display names of the top-level nodes; Opened holds the containers
// the fake saw opened, in order.
struct FailureCase {
    const char* Name;
    std::function<void(FakeNetEnum&)> Arrange;
    QStringList TopLevel;
    QStringList Opened;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }
};

class NetHoodSvcFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NetHoodSvcFailures, WalkEndsOrSkipsTheContainer)
{
    FakeNetEnum net(SampleNeighbourhood());
    GetParam().Arrange(net);
    CNetHoodSvc svc(net);
    Recorder rec(svc);
    Walk(svc, rec);
    // Waits 30 ms so that any second report would be counted below.
    PumpUntil([] { return false; }, 30);  // nothing more may arrive

    EXPECT_EQ(rec.Updated, 1);
    EXPECT_TRUE(svc.IsIdle());
    QStringList top;
    for (int i = 0; i < svc.Count(); ++i)
        top << svc.GetNode(i)->DisplayName();
    EXPECT_EQ(top, GetParam().TopLevel);
    EXPECT_EQ(net.OpenedContainers(), GetParam().Opened);
    EXPECT_EQ(net.EnumerationsOpen(), 0);
    EXPECT_EQ(net.SessionsClosed(), 1);
}

// FailOpen("WG1") keeps WG1 as a node, but its servers are never listed, so only \\GAMMA under WG2
// is opened. FailEnumAt("WG1", 1) stops everything at WG1's second step, after WG2 was already
// listed. FailEnumAt("", 1) stops the root after its first entry, WG1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetHoodSvcFailures,
    ::testing::Values(
        FailureCase{"RootFails", [](FakeNetEnum& n) { n.FailOpen(""); }, {}, {""}},
        FailureCase{"ContainerThatDoesNotOpenIsSkipped", [](FakeNetEnum& n) { n.FailOpen("WG1"); },
                    {"WG1", "WG2"}, {"", "WG1", "WG2", "\\\\GAMMA"}},
        FailureCase{"EnumerationFailureEndsTheWalkKeepingWhatWasFound",
                    [](FakeNetEnum& n) { n.FailEnumAt("WG1", 1); }, {"WG1", "WG2"}, {"", "WG1"}},
        FailureCase{"TopLevelFailureAfterOneEntry", [](FakeNetEnum& n) { n.FailEnumAt("", 1); },
                    {"WG1"}, {""}},
        // A step that succeeds without an entry ends that container, not the walk.
        FailureCase{"EmptySuccessEndsTheContainer",
                    [](FakeNetEnum& n) {
                        // Even with both containers ended early this way, every container in the
                        // sample is still opened, so the walk carried on.
                        n.EndWithEmptySuccess("");
                        n.EndWithEmptySuccess("\\\\ALPHA");
                    },
                    {"WG1", "WG2"}, {"", "WG1", "WG2", "\\\\BETA", "\\\\ALPHA", "\\\\GAMMA"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(NetHoodSvc, NodeKeepsNullTextsApartFromEmptyOnes)
{
    // Texts are optional, so an unset field stays distinct from an empty one.
    TNetResource r;
    r.dwDisplayType = RESOURCEDISPLAYTYPE_GENERIC;
    r.Comment = QString("");
    TNetHoodObject empty(r, nullptr);
    EXPECT_TRUE(empty.NetResource().Comment.has_value());
    EXPECT_FALSE(empty.NetResource().RemoteName.has_value());
    EXPECT_EQ(empty.DisplayName(), "");

    r.Comment.reset();
    r.LocalName = QString("Z:");
    TNetHoodObject null(r, nullptr);
    EXPECT_FALSE(null.NetResource().Comment.has_value());
    EXPECT_EQ(null.LocalName(), "Z:");

    // No remote name: the comment is what is shown; an empty remote name is still a name.
    r.Comment = QString("Printers");
    EXPECT_EQ(TNetHoodObject(r, nullptr).DisplayName(), "Printers");
    r.RemoteName = QString("");
    EXPECT_EQ(TNetHoodObject(r, nullptr).DisplayName(), "");

    // A node with no children throws on GetChild and returns null from FirstChild.
    EXPECT_THROW(null.GetChild(0), Exception);
    EXPECT_EQ(null.FirstChild(), nullptr);
}

// Each walk is held inside its first step until the test lets that walk go.
class HeldWalk : public ::testing::Test {
protected:
    // The hook runs on the walker thread at each step. It numbers the walk by the sessions opened
    // so far, publishes that as held, and then blocks until releasedWalks reaches that number.
    // Walk 2 therefore stays held after Release(1).
    HeldWalk() : net(SampleNeighbourhood())
    {
        net.SetStepHook([this] {
            const int walk = net.SessionsOpened();
            std::unique_lock lock(mutex);
            held = walk;
            changed.notify_all();
            changed.wait(lock, [&] { return releasedWalks >= walk; });
        });
    }
    // Releases every walk, so a parked walker cannot block the service's destruction at the end of
    // a test.
    ~HeldWalk() override { Release(1000); }

    void WaitUntilHeld(int walk)
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return held >= walk; }));
    }
    void Release(int walk)
    {
        std::lock_guard lock(mutex);
        releasedWalks = walk;
        changed.notify_all();
    }
    std::thread ReleaseSoon(int walk)
    {
        // The 20 ms delay lets the main thread enter Update or the destructor before the held step
        // returns.
        return std::thread([this, walk] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Release(walk);
        });
    }

    FakeNetEnum net;
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    int releasedWalks = 0;
};

TEST_F(HeldWalk, GetNodeFailsWhileWalkingAndWorksAfterTheEnd)
{
    CNetHoodSvc svc(net);
    Recorder rec(svc);
    svc.Update();
    WaitUntilHeld(1);
    // While a walk runs, Count is 0 and GetNode throws with this message.
    EXPECT_FALSE(svc.IsIdle());
    EXPECT_EQ(svc.Count(), 0);
    try {
        svc.GetNode(0);
        FAIL() << "no error while walking";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Nethood Update processing");
    }
    Release(1);
    ASSERT_TRUE(PumpUntil([&] { return rec.Updated == 1; }));
    EXPECT_EQ(svc.Count(), 2);
    EXPECT_EQ(svc.GetNode(0)->DisplayName(), "WG1");
}

TEST_F(HeldWalk, UpdateDuringAWalkAbortsItAndStartsAnother)
{
    CNetHoodSvc svc(net);
    Recorder rec(svc);
    svc.Update();
    WaitUntilHeld(1);
    // The held step returns once released; the abort is seen before the next one.
    std::thread releaser = ReleaseSoon(1);
    // The abort is seen after the held step returns, so exactly one cancel is counted below.
    svc.Update();
    releaser.join();
    WaitUntilHeld(2);

    // The aborted walk's end is reported while the new walk runs.
    ASSERT_TRUE(PumpUntil([&] { return rec.Updated == 1; }));
    // Count is 0 because the second walk has already emptied the list that the first walk's report
    // refers to.
    EXPECT_EQ(rec.IdleAtUpdate, std::vector<bool>{false});
    EXPECT_EQ(svc.Count(), 0);

    Release(2);
    ASSERT_TRUE(PumpUntil([&] { return rec.Updated == 2; }));
    EXPECT_EQ(rec.IdleAtUpdate, (std::vector<bool>{false, true}));
    EXPECT_EQ(svc.Count(), 2);
    EXPECT_EQ(svc.Servers().size(), 3);
    EXPECT_EQ(net.Cancels(), 1);
    EXPECT_EQ(net.SessionsOpened(), 2);
    EXPECT_EQ(net.SessionsClosed(), 2);
    EXPECT_EQ(net.EnumerationsOpen(), 0);
}

TEST_F(HeldWalk, DestructionDuringAWalkStopsAfterTheCurrentStep)
{
    // Held in an optional so the service can be destroyed in the middle of the test.
    std::optional<CNetHoodSvc> svc(std::in_place, net);
    Recorder rec(*svc);
    svc->Update();
    WaitUntilHeld(1);
    const int stepsAtAbort = net.Steps();
    std::thread releaser = ReleaseSoon(1);
    // Waits for the walker before the tree goes; the end message goes with the window.
    svc.reset();
    releaser.join();
    PumpUntil([] { return false; }, 30);
    // No report arrives and no further step runs after the held one. The session is still closed
    // on the walker thread.
    EXPECT_EQ(rec.Updated, 0);
    EXPECT_EQ(net.Steps(), stepsAtAbort);
    // The step in progress was told to give up; a real one would not hold the destruction.
    EXPECT_EQ(net.Cancels(), 1);
    EXPECT_EQ(net.SessionsClosed(), 1);
    EXPECT_EQ(net.EnumerationsOpen(), 0);
    EXPECT_FALSE(net.WrongThreadUsed());
}

TEST(NetHoodSvc, FoundNotificationsOfAnAbortedWalkCarryTheirOwnNames)
{
    // The list is emptied and refilled by the next walk before the main thread handles the
    // first walk's messages: the names must still be the ones found then.
    FakeNetEnum net({FakeDomain("WG"), FakeServer("WG", "ONE"), FakeServer("WG", "TWO")});
    CNetHoodSvc svc(net);
    Recorder rec(svc);
    svc.Update();
    // Spins without pumping events, so both walks' messages pile up before the first one is
    // handled.
    while (!svc.IsIdle())
        std::this_thread::yield();
    svc.Update();
    while (!svc.IsIdle())
        std::this_thread::yield();
    ASSERT_TRUE(PumpUntil([&] { return rec.Updated == 2; }));
    EXPECT_EQ(rec.Found, QStringList({"ONE", "TWO", "ONE", "TWO"}));
}
