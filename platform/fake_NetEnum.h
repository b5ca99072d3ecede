#pragma once
// A neighbourhood for tests, given as a table: each row is one resource and the remote name
// of the container that lists it (empty for the top level). Failures, steps that deliver
// nothing and a hook before every call can be set per container.
#include "platform/NetEnum.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct TFakeNetRow {
    QString Parent;
    TNetResource Resource;
};

// Row helpers for the usual shapes.
TFakeNetRow FakeDomain(const QString& name, std::optional<QString> comment = QString());
TFakeNetRow FakeServer(const QString& domain, const QString& name,
                       std::optional<QString> comment = QString());
TFakeNetRow FakeShare(const QString& server, const QString& share,
                      std::optional<QString> comment = QString());

class FakeNetEnum final : public INetEnum {
public:
    explicit FakeNetEnum(std::vector<TFakeNetRow> rows = {});

    // Set up before a walk starts.
    void FailOpen(const QString& container) { FFailOpen.insert(container); }
    void FailEnumAt(const QString& container, int index) { FFailEnumAt[container] = index; }
    // After its items this container answers "success, nothing delivered" for ever.
    void EndWithEmptySuccess(const QString& container) { FEmptySuccess.insert(container); }
    // An open of this container waits until its session is cancelled, as an open of a server
    // that takes the connection and never answers does.
    void HoldUntilCancelled(const QString& container) { FHoldUntilCancelled.insert(container); }
    // Runs on the walker thread before every open and every enumeration step.
    void SetStepHook(std::function<void()> hook) { FStepHook = std::move(hook); }

    std::unique_ptr<INetEnumSession> OpenSession() override;

    // What walks did, readable once they have ended.
    QStringList OpenedContainers() const;
    int SessionsOpened() const { return FSessionsOpened.load(); }
    int SessionsClosed() const { return FSessionsClosed.load(); }
    int EnumerationsOpen() const { return FEnumerationsOpen.load(); }
    int Steps() const { return FSteps.load(); }
    // Calls of Cancel on any session.
    int Cancels() const { return FCancels.load(); }
    // A session or enumeration used on a thread other than the one that opened the session.
    bool WrongThreadUsed() const { return FWrongThread.load(); }

private:
    friend class FakeNetSession;
    friend class FakeNetEnumeration;

    void Step(std::thread::id sessionThread);

    std::vector<TFakeNetRow> FRows;
    std::set<QString> FFailOpen;
    std::map<QString, int> FFailEnumAt;
    std::set<QString> FEmptySuccess;
    std::set<QString> FHoldUntilCancelled;
    std::function<void()> FStepHook;

    mutable std::mutex FMutex;
    QStringList FOpened;
    std::atomic<int> FSessionsOpened{0};
    std::atomic<int> FSessionsClosed{0};
    std::atomic<int> FEnumerationsOpen{0};
    std::atomic<int> FSteps{0};
    std::atomic<int> FCancels{0};
    std::atomic<bool> FWrongThread{false};
};
