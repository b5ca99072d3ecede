#pragma once
// The network neighbourhood service: walks the neighbourhood breadth first on a thread of its
// own and keeps what it finds as a tree of networks, domains, servers and shares. Each new
// server and the end of every walk are reported on the main thread.
#include "net/StatusCodes.h"
#include "platform/NetEnum.h"
#include "platform/PostedMessages.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CNetHoodSvc;

// One resource of the neighbourhood with the resources its enumeration listed.
class TNetHoodObject {
public:
    TNetHoodObject(const TNetResource& resource, TNetHoodObject* parent);
    TNetHoodObject(const TNetHoodObject&) = delete;
    TNetHoodObject& operator=(const TNetHoodObject&) = delete;

    // The node keeps its own copy of every text; a text that was not given stays null.
    void AssignResource(const TNetResource& resource);
    const TNetResource& NetResource() const { return FResource; }

    TNetHoodObject* Parent() const { return FParent; }
    QString LocalName() const { return FResource.LocalName.value_or(QString()); }
    QString RemoteName() const { return FResource.RemoteName.value_or(QString()); }
    QString Comment() const { return FResource.Comment.value_or(QString()); }
    QString Provider() const { return FResource.Provider.value_or(QString()); }

    int Count() const { return static_cast<int>(FChildren.size()); }
    TNetHoodObject* GetChild(int index) const;
    TNetHoodObject* FirstChild() const;
    // Null for the last child and for every top-level node.
    TNetHoodObject* NextSibling() const;
    // The remote name when the resource has one, else the comment.
    QString DisplayName() const;

    TNetHoodObject* Add(std::unique_ptr<TNetHoodObject> child);

private:
    TNetHoodObject* FParent;
    int FIndex = 0;  // position among the parent's children
    TNetResource FResource;
    std::vector<std::unique_ptr<TNetHoodObject>> FChildren;
};

// The walk of one neighbourhood: opens the top level, then each queued container in the
// order they were found. Abort is looked at before every single step.
class TNethoodThread final {
public:
    explicit TNethoodThread(CNetHoodSvc& owner);
    ~TNethoodThread();
    TNethoodThread(const TNethoodThread&) = delete;
    TNethoodThread& operator=(const TNethoodThread&) = delete;

    void WaitFor();
    // Any thread: makes the step in progress give up at once, so that waiting for the thread
    // never waits for the network.
    void Cancel();

    std::atomic<bool> Abort{false};
    // 0 opening the top level, 1 enumerating, 2 opening the next container.
    std::uint8_t State() const { return FState.load(); }

private:
    void Execute();
    TVslStatus OpenRoot();
    TVslStatus EnumNext();
    TVslStatus OpenNextContainer();

    CNetHoodSvc& Owner;
    std::atomic<std::uint8_t> FState{0};
    std::mutex FSessionLock;  // guards FSession being set and freed, for Cancel
    std::unique_ptr<INetEnumSession> FSession;
    std::unique_ptr<INetEnumeration> EnumHandle;
    TNetHoodObject* Container = nullptr;
    std::thread FThread;  // started last, once everything above is set
};

class CNetHoodSvc {
public:
    using TNotifyEvent = std::function<void(CNetHoodSvc* sender)>;
    using TComputerFoundEvent = std::function<void(const QString& name)>;

    // Create on the main thread; the enumeration must outlive the service.
    explicit CNetHoodSvc(INetEnum& netEnum);
    ~CNetHoodSvc();
    CNetHoodSvc(const CNetHoodSvc&) = delete;
    CNetHoodSvc& operator=(const CNetHoodSvc&) = delete;

    // Main thread: stops a running walk, empties the tree and starts a new walk.
    void Update();
    // Main thread: aborts a running walk and waits for it; the step in progress is cancelled,
    // so this does not wait for the network.
    void StopUpdate();
    bool IsIdle() const;

    // Readers take Lock and test IsIdle first; while a walk runs there is nothing to read:
    // Count is 0 and GetNode raises.
    int Count() const;
    TNetHoodObject* GetNode(int index) const;
    // Remote names of the servers the last walk found, sorted without regard to case.
    QStringList Servers() const;

    // The walker's step that records one enumerated resource under parent (null: top level).
    void AddResource(TNetHoodObject* parent, const TNetResource& resource);

    TMessageWindow* Wnd() const { return FWnd.get(); }

    mutable std::recursive_mutex Lock;
    TNotifyEvent OnUpdated;
    TComputerFoundEvent OnComputerFound;

private:
    friend class TNethoodThread;

    void WndProc(TPostedMessage& message);
    // False when the list already holds the name, compared without regard to case.
    bool AddServer(const QString& name, int& index);

    INetEnum& FNetEnum;
    QStringList FServers;
    std::unique_ptr<TNethoodThread> Thread;
    // A walk that ended by itself, to be joined by the main thread.
    std::unique_ptr<TNethoodThread> FEndedThread;
    std::deque<TNetHoodObject*> Containers;
    std::vector<std::unique_ptr<TNetHoodObject>> FNodes;
    std::unique_ptr<TMessageWindow> FWnd;
};
