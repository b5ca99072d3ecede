/*
 * Builds a scripted network neighbourhood from a table of rows and serves it through session and
 * enumeration objects. A session opens one enumeration per container key (the container's remote
 * name, or empty for the top level), applying any scripted open failure or a hold that waits for
 * Cancel. Each enumeration then walks the rows whose Parent equals that key, one per call. Every
 * open and every step goes through Step, which counts it, runs the hook and records use from a
 * thread other than the session's. Sessions and enumerations keep a reference to the FakeNetEnum,
 * so it must outlive them.
 */
#include "platform/fake_NetEnum.h"

#include <chrono>

// Top-level row: its parent is empty, so it is listed by an enumeration opened with no container.
TFakeNetRow FakeDomain(const QString& name, std::optional<QString> comment)
{
    TNetResource r;
    r.dwScope = RESOURCE_GLOBALNET;
    r.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
    r.dwUsage = RESOURCEUSAGE_CONTAINER;
    r.RemoteName = name;
    r.Comment = std::move(comment);
    r.Provider = QStringLiteral("Fake Network");
    return {QString(), r};
}

// Listed under its domain's name; FakeServer("D", "pc1") gets the remote name "\\pc1", which is
// the key its shares are listed under.
TFakeNetRow FakeServer(const QString& domain, const QString& name, std::optional<QString> comment)
{
    TNetResource r;
    r.dwScope = RESOURCE_GLOBALNET;
    r.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    r.dwUsage = RESOURCEUSAGE_CONTAINER;
    r.RemoteName = QStringLiteral("\\\\") + name;
    r.Comment = std::move(comment);
    r.Provider = QStringLiteral("Fake Network");
    return {domain, r};
}

// For server "pc1" and share "data" the remote name is "\\pc1\data" and the parent "\\pc1", the
// same key FakeServer gives that server.
TFakeNetRow FakeShare(const QString& server, const QString& share, std::optional<QString> comment)
{
    TNetResource r;
    r.dwScope = RESOURCE_GLOBALNET;
    r.dwType = RESOURCETYPE_DISK;
    r.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
    r.dwUsage = RESOURCEUSAGE_CONNECTABLE;
    r.RemoteName = QStringLiteral("\\\\") + server + QLatin1Char('\\') + share;
    r.Comment = std::move(comment);
    r.Provider = QStringLiteral("Fake Network");
    return {QStringLiteral("\\\\") + server, r};
}

class FakeNetEnumeration final : public INetEnumeration {
public:
    FakeNetEnumeration(FakeNetEnum& owner, std::thread::id sessionThread, QString container)
        : FOwner(owner), FSessionThread(sessionThread), FContainer(std::move(container))
    {
        ++FOwner.FEnumerationsOpen;
    }
    ~FakeNetEnumeration() override
    {
        // Destroying an enumeration on a thread other than its session's is recorded as
        // wrong-thread use.
        if (std::this_thread::get_id() != FSessionThread)
            FOwner.FWrongThread = true;
        --FOwner.FEnumerationsOpen;
    }

    TNetEnumResult EnumResource(std::optional<TNetResource>& entry) override
    {
        // Cleared first, so a failure or the end of the list leaves no entry behind.
        entry.reset();
        FOwner.Step(FSessionThread);
        const auto fail = FOwner.FFailEnumAt.find(FContainer);
        // The failure fires when the next index to deliver equals the scripted one; FNext does not
        // advance, so every later call fails as well.
        if (fail != FOwner.FFailEnumAt.end() && fail->second == FNext)
            return TNetEnumResult::Failed;
        // Rescans all rows on each call, counting only this container's; the row whose count
        // equals FNext is delivered. With rows A and B under "D", calls give A, then B, then the
        // end case.
        int index = 0;
        for (const TFakeNetRow& row : FOwner.FRows) {
            if (row.Parent == FContainer && index++ == FNext) {
                ++FNext;
                entry = row.Resource;
                return TNetEnumResult::Ok;
            }
        }
        // Containers set with EndWithEmptySuccess answer Ok with no entry instead of NoMore, on
        // every call after their items.
        if (FOwner.FEmptySuccess.count(FContainer))
            return TNetEnumResult::Ok;
        return TNetEnumResult::NoMore;
    }

private:
    FakeNetEnum& FOwner;
    std::thread::id FSessionThread;
    QString FContainer;
    int FNext = 0;
};

class FakeNetSession final : public INetEnumSession {
public:
    // The opening thread is kept; each later call and the destructor are checked against it.
    explicit FakeNetSession(FakeNetEnum& owner) : FOwner(owner), FThread(std::this_thread::get_id())
    {
        ++FOwner.FSessionsOpened;
    }
    ~FakeNetSession() override
    {
        if (std::this_thread::get_id() != FThread)
            FOwner.FWrongThread = true;
        ++FOwner.FSessionsClosed;
    }

    TNetEnumResult OpenEnum(const TNetResource* container,
                            std::unique_ptr<INetEnumeration>& enumeration) override
    {
        enumeration.reset();
        FOwner.Step(FThread);
        // Like the real one: a cancelled session opens nothing more.
        if (FCancelled.load())
            return TNetEnumResult::Failed;
        // A null container means the top level; a container without a remote name also gets the
        // empty key.
        const QString key = container ? container->RemoteName.value_or(QString()) : QString();
        {
            // FOpened is also read by OpenedContainers, so it is appended under the owner's mutex.
            std::lock_guard guard(FOwner.FMutex);
            FOwner.FOpened << key;
        }
        // Cancel sets the flag under FCancelMutex before notifying, so this wait cannot miss it;
        // after a cancel or the 20 second bound the open fails either way.
        if (FOwner.FHoldUntilCancelled.count(key)) {
            std::unique_lock lock(FCancelMutex);
            // Bounded like a real server's give-up, so that a missing cancel fails a test
            // instead of hanging it.
            FCancelChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FCancelled.load(); });
            return TNetEnumResult::Failed;
        }
        if (FOwner.FFailOpen.count(key))
            return TNetEnumResult::Failed;
        enumeration = std::make_unique<FakeNetEnumeration>(FOwner, FThread, key);
        return TNetEnumResult::Ok;
    }

    void Cancel() override
    {
        {
            std::lock_guard guard(FCancelMutex);
            FCancelled = true;
        }
        FCancelChanged.notify_all();
        ++FOwner.FCancels;
    }

private:
    FakeNetEnum& FOwner;
    std::thread::id FThread;
    std::atomic<bool> FCancelled{false};
    std::mutex FCancelMutex;
    std::condition_variable FCancelChanged;
};

FakeNetEnum::FakeNetEnum(std::vector<TFakeNetRow> rows) : FRows(std::move(rows)) {}

std::unique_ptr<INetEnumSession> FakeNetEnum::OpenSession()
{
    return std::make_unique<FakeNetSession>(*this);
}

QStringList FakeNetEnum::OpenedContainers() const
{
    std::lock_guard guard(FMutex);
    return FOpened;
}

// Checks the thread, counts the step, then runs the hook on the caller's thread before the open or
// step goes on.
void FakeNetEnum::Step(std::thread::id sessionThread)
{
    if (std::this_thread::get_id() != sessionThread)
        FWrongThread = true;
    ++FSteps;
    if (FStepHook)
        FStepHook();
}
