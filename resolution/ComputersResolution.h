#pragma once
// The store of known computers: names with their IPv4 addresses, found by name-service
// lookups or added by hand. Addresses and names that no computer carries yet are queued
// for the resolver thread; the refresh thread keeps entries fresh and empties the negative
// cache. Changes reach the main thread as WM_SVCNOTIFY, which fires OnChange there.
//
// One re-entrant lock guards everything. A computer returned by GetComputer, FindByName or
// ComputerByIP stays valid only while the caller holds Lock().
#include "net/Addresses.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/ListErrors.h"
#include "platform/MonotonicClock.h"
#include "platform/NameLookup.h"
#include "platform/PostedMessages.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CComputerResolutionSvc;


// Refresh interval of a computer found by a lookup: five minutes, in days.
constexpr TDateTime kLookupRefreshInterval = 5.0 / 1440.0;

class TComputerObject {
public:
    TComputerObject() = default;
    virtual ~TComputerObject() = default;

    // Refresh attempts since the last successful lookup.
    int Retries = 0;
    // Local date-time of the lookup or addition that gave the current data (for display).
    TDateTime LastUpdate = 0;
    // The same moment on the service's monotonic clock, in seconds; ages are taken from it
    // so that a change of the wall clock cannot flood or empty the refresh schedule.
    double LastUpdateTick = 0;
    QString Name;
    // Days after the last update until the next refresh; 0: never refreshed.
    TDateTime RefreshInterval = 0;
    // Other names of this computer: sorted and unique, case-insensitively. Add with AddAlias.
    QStringList Aliases;
    // In the order the name service gave them.
    std::vector<IP4> IPs;

    // False when the name is already an alias.
    bool AddAlias(const QString& alias);
    // Name or one of the aliases, case-insensitively.
    bool HasName(const QString& name) const;
    // Replaces the list's content with the aliases, then Name.
    void GetNames(QStringList& names) const;
    // Days from the last update to Moment (seconds on the service's monotonic clock).
    double Age(double moment) const;
};

// A manual-reset event.
class TSignalEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    void Wait();
    // True when signalled within the time.
    bool WaitFor(double seconds);

private:
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FSignalled = false;
};

// What both lookup threads share: the owner, the open lookup and the event; the thread
// starts at construction. Terminate, then WaitFor, before destruction.
class TNameLookupThread {
public:
    explicit TNameLookupThread(CComputerResolutionSvc& owner);
    virtual ~TNameLookupThread();
    TNameLookupThread(const TNameLookupThread&) = delete;
    TNameLookupThread& operator=(const TNameLookupThread&) = delete;

    CComputerResolutionSvc& Owner;
    // The lookup the thread has open; written by the thread and read by the service's
    // destructor, both under the service's lock.
    std::shared_ptr<INameQuery> LookupHandle;
    TSignalEvent Event;

    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    void WaitFor();

protected:
    // Called by the derived constructor once the object is complete.
    void Start();
    virtual void Execute() = 0;
    // Begins a lookup under the lock (held on entry); null when it cannot begin or the
    // thread has been asked to stop.
    std::shared_ptr<INameQuery> BeginLookup(TLookupKind kind, const QString& text);
    // Ends the open lookup unless the service's destructor has done so; lock held.
    void EndLookup();
    std::unique_ptr<TComputerObject> ComputerFromResult(const TNameLookupResult& result) const;

private:
    void Run();
    std::atomic<bool> FTerminated {false};
    std::thread FThread;
};

// The resolver: works off the service's address and name queues, addresses first.
class TIPResolutionThread final : public TNameLookupThread {
public:
    explicit TIPResolutionThread(CComputerResolutionSvc& owner);
    ~TIPResolutionThread() override;

protected:
    void Execute() override;

private:
    // One lookup and its merge; lock held on entry and on return.
    void Lookup(const QString& text, TLookupKind kind);
};

// The refresh thread: every cycle empties the negative cache and looks up again each
// computer whose refresh time has come; two fruitless refreshes in a row remove it.
class TComputerSponsorThread final : public TNameLookupThread {
public:
    explicit TComputerSponsorThread(CComputerResolutionSvc& owner);
    ~TComputerSponsorThread() override;

protected:
    void Execute() override;

private:
    // One refresh by name; lock held on entry and on return.
    void RefreshComputer(TComputerObject* computer);
};

class CComputerResolutionSvc {
public:
    // Queued requests beyond this are dropped; they are queued again when seen again.
    static constexpr std::size_t kQueueLimit = 65536;

    // Create on the main thread: OnChange runs there. Both threads start at once.
    // refreshCycleSeconds is the refresh thread's sleep between cycles.
    explicit CComputerResolutionSvc(INameLookup& lookup, IMonotonicClock& clock,
                                    double refreshCycleSeconds = 90.0);
    // The Linux name service and monotonic clock.
    CComputerResolutionSvc();
    virtual ~CComputerResolutionSvc();
    CComputerResolutionSvc(const CComputerResolutionSvc&) = delete;
    CComputerResolutionSvc& operator=(const CComputerResolutionSvc&) = delete;

    // Guards the list, the maps, the queues and every computer's fields.
    std::recursive_mutex& Lock() const { return FLock; }

    // Callers hold the lock.
    int Count() const;
    // Raises EListError outside 0..Count-1.
    TComputerObject* GetComputer(int index) const;

    TComputerObject* FindByName(const QString& name) const;
    int IndexOfName(const QString& name) const;

    // Merges Obj into the list by name (taking ownership) and notifies.
    void AddOrUpdate(std::unique_ptr<TComputerObject> obj);
    void AddComputer(const QString& name, IP4 ip, TDateTime refreshInterval);
    // Notifies whether or not a computer had the name.
    void RemoveComputer(const QString& name);

    // True while no computer carries the name; queues it for a forward lookup then.
    bool RequestName(const QString& name);
    // True while no computer has the address; queues it for a reverse lookup then, unless
    // it is queued already or known to have no name. Cheap: runs for every packet.
    bool RequestIP(IP4 ip);
    // Null (and the address queued) when no computer has it yet.
    TComputerObject* ComputerByIP(IP4 ip);

    // Fired on the main thread after the computers changed, once per change.
    std::function<void(CComputerResolutionSvc* sender)> OnChange;

    // Queue and cache state, under the lock (for views and tests).
    std::size_t IPQueueCount() const;
    std::size_t NameQueueCount() const;
    bool IsUnresolvable(IP4 ip) const;

    INameLookup& NameLookup() const { return FLookup; }
    IMonotonicClock& Clock() const { return FClock; }
    double RefreshCycleSeconds() const { return FRefreshCycleSeconds; }

private:
    friend class TIPResolutionThread;
    friend class TComputerSponsorThread;
    friend class TNameLookupThread;

    void WndProc(TPostedMessage& message);
    void Notify();
    // Drops the address entries that point at the computer; another computer holding the
    // same address gets it.
    void ReleaseAddresses(TComputerObject* computer);
    void SignalResolver();

    INameLookup& FLookup;
    IMonotonicClock& FClock;
    const double FRefreshCycleSeconds;
    mutable std::recursive_mutex FLock;

    std::vector<std::unique_ptr<TComputerObject>> FItems;
    std::unique_ptr<TMessageWindow> Wnd;
    std::unordered_map<IP4, TComputerObject*> ByIP;
    std::unordered_set<IP4> Unresolvable;
    // Each queue keeps a set of what it holds, so a request is answered in constant time.
    std::deque<IP4> IPQueue;
    std::unordered_set<IP4> IPQueued;
    std::deque<QString> NameQueue;
    std::unordered_set<QString> NameQueued; // case-folded
    std::unique_ptr<TIPResolutionThread> IPThread;
    std::unique_ptr<TComputerSponsorThread> Sponsor;
};
