/*
 * Implements the store of known computers: each computer's case-insensitive alias list, a
 * manual-reset event, and the service's list, address map and request queues, all under one
 * re-entrant lock. AddOrUpdate merges a computer by name and keeps ByIP pointing each address at
 * one computer. RequestIP and RequestName queue lookups and wake the resolver through its event.
 * Each change posts WM_SVCNOTIFY, so OnChange runs on the window's thread. The destructor ends the
 * open lookups under the lock before joining the threads, and frees the window and the items only
 * after that.
 */
#include "resolution/ComputersResolution.h"

#include "platform/TextCompare.h"
#include "platform/linux_NameLookup.h"

#include <algorithm>
#include <chrono>

// ---- TComputerObject ----

bool TComputerObject::AddAlias(const QString& alias)
{
    // The case-insensitive order finds where the alias belongs, so the list stays sorted as long
    // as every insertion goes through here. Example: with {"alpha", "Gamma"}, "BETA" lands between
    // them, while "ALPHA" finds "alpha" and returns false.
    const auto at = std::lower_bound(Aliases.begin(), Aliases.end(), alias,
                                     [](const QString& a, const QString& b) { return CompareTextIgnoreCase(a, b) < 0; });
    if (at != Aliases.end() && SameTextIgnoreCase(*at, alias))
        return false;
    Aliases.insert(at, alias);
    return true;
}

bool TComputerObject::HasName(const QString& name) const
{
    if (SameTextIgnoreCase(Name, name))
        return true;
    return std::any_of(Aliases.begin(), Aliases.end(),
                       [&name](const QString& alias) { return SameTextIgnoreCase(alias, name); });
}

void TComputerObject::GetNames(QStringList& names) const
{
    // Assigning first throws away whatever the list held. Name is appended after the aliases, so
    // it comes last and is not in sorted position.
    names = Aliases;
    names.append(Name);
}

double TComputerObject::Age(double moment) const
{
    // LastUpdateTick and Moment are both seconds on the same clock, so the difference does not
    // depend on the wall clock; dividing gives days, the unit RefreshInterval uses.
    return (moment - LastUpdateTick) / kSecondsPerDay;
}

// ---- TSignalEvent ----

void TSignalEvent::Set()
{
    std::lock_guard guard(FMutex);
    FSignalled = true;
    // The flag stays set until Reset, so every waiter wakes and any later Wait returns at once.
    FChanged.notify_all();
}

void TSignalEvent::Reset()
{
    std::lock_guard guard(FMutex);
    FSignalled = false;
}

bool TSignalEvent::IsSet() const
{
    std::lock_guard guard(FMutex);
    return FSignalled;
}

void TSignalEvent::Wait()
{
    std::unique_lock lock(FMutex);
    // The predicate returns at once when the flag is already set and absorbs spurious wakeups.
    FChanged.wait(lock, [this] { return FSignalled; });
}

bool TSignalEvent::WaitFor(double seconds)
{
    std::unique_lock lock(FMutex);
    // With a predicate, wait_for returns the flag as it stands at the end, so a Set that races the
    // timeout still counts.
    return FChanged.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return FSignalled; });
}

// ---- CComputerResolutionSvc ----

CComputerResolutionSvc::CComputerResolutionSvc(INameLookup& lookup, IMonotonicClock& clock,
                                               double refreshCycleSeconds)
    : FLookup(lookup), FClock(clock), FRefreshCycleSeconds(refreshCycleSeconds)
{
    // The window is made before the threads: they start in their constructors and may post notices
    // at once, and Notify drops them while Wnd is null.
    Wnd = std::make_unique<TMessageWindow>([this](TPostedMessage& message) { WndProc(message); });
    IPThread = std::make_unique<TIPResolutionThread>(*this);
    Sponsor = std::make_unique<TComputerSponsorThread>(*this);
}

CComputerResolutionSvc::CComputerResolutionSvc()
    : CComputerResolutionSvc(LinuxNameLookup::Instance(), LinuxMonotonicClock::Instance())
{
}

CComputerResolutionSvc::~CComputerResolutionSvc()
{
    {
        // BeginLookup tests Terminated under this same lock, so no lookup can begin after this
        // block and escape being ended.
        std::lock_guard guard(FLock);
        for (TNameLookupThread* thread : {static_cast<TNameLookupThread*>(Sponsor.get()),
                                          static_cast<TNameLookupThread*>(IPThread.get())}) {
            // Ending the open lookup makes a blocked fetch return at once.
            if (thread->LookupHandle) {
                thread->LookupHandle->End();
                thread->LookupHandle.reset();
            }
            thread->Terminate();
            thread->Event.Set();
        }
    }
    // The joins come after the lock is released: a thread back from a lookup must relock FLock
    // before it can see Terminated and leave.
    IPThread->WaitFor();
    IPThread.reset();
    Sponsor->WaitFor();
    Sponsor.reset();
    // Notifications still queued die with the window.
    Wnd.reset();
    FItems.clear();
}

int CComputerResolutionSvc::Count() const
{
    return static_cast<int>(FItems.size());
}

TComputerObject* CComputerResolutionSvc::GetComputer(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QString::asprintf("List index out of bounds (%d)", index).toStdString());
    return FItems[static_cast<std::size_t>(index)].get();
}

TComputerObject* CComputerResolutionSvc::FindByName(const QString& name) const
{
    // The recursive lock is held only inside IndexOfName; the pointer stays valid only while the
    // caller holds Lock().
    const int index = IndexOfName(name);
    return index < 0 ? nullptr : FItems[static_cast<std::size_t>(index)].get();
}

int CComputerResolutionSvc::IndexOfName(const QString& name) const
{
    std::lock_guard guard(FLock);
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->HasName(name))
            return static_cast<int>(i);
    return -1;
}

void CComputerResolutionSvc::ReleaseAddresses(TComputerObject* computer)
{
    // Only the first other computer in list order that lists the address inherits it.
    for (const IP4 ip : computer->IPs) {
        const auto entry = ByIP.find(ip);
        if (entry == ByIP.end() || entry->second != computer)
            continue;
        ByIP.erase(entry);
        // Another computer that holds the address takes it, so it is not looked up again.
        for (const auto& other : FItems)
            if (other.get() != computer
                && std::find(other->IPs.begin(), other->IPs.end(), ip) != other->IPs.end()) {
                ByIP.emplace(ip, other.get());
                break;
            }
    }
}

void CComputerResolutionSvc::AddOrUpdate(std::unique_ptr<TComputerObject> obj)
{
    if (!obj)
        return;
    std::lock_guard guard(FLock);
    // The match also covers aliases, so an object named after an alias of a known computer updates
    // that computer.
    const int index = IndexOfName(obj->Name);
    if (index < 0) {
        TComputerObject* added = obj.get();
        FItems.push_back(std::move(obj));
        // A new computer takes only the addresses nobody holds yet.
        for (const IP4 ip : added->IPs)
            ByIP.try_emplace(ip, added);
    } else {
        TComputerObject* computer = FItems[static_cast<std::size_t>(index)].get();
        // The fields are copied onto the existing object, so pointers held under the lock stay
        // valid, and the existing Name is kept.
        computer->Retries = obj->Retries;
        computer->LastUpdate = obj->LastUpdate;
        computer->LastUpdateTick = obj->LastUpdateTick;
        computer->RefreshInterval = obj->RefreshInterval;
        const std::vector<IP4> previous = computer->IPs;
        const auto wasHeld = [&previous](IP4 ip) {
            return std::find(previous.begin(), previous.end(), ip) != previous.end();
        };
        // Only this computer's own entries go; another computer keeps its addresses.
        for (const IP4 ip : previous) {
            const auto entry = ByIP.find(ip);
            if (entry != ByIP.end() && entry->second == computer)
                ByIP.erase(entry);
        }
        computer->IPs = obj->IPs;
        // An update takes back every address it held before and still has; others only
        // when free.
        for (const IP4 ip : computer->IPs) {
            const auto entry = ByIP.find(ip);
            if (entry == ByIP.end())
                ByIP.emplace(ip, computer);
            else if (wasHeld(ip))
                entry->second = computer;
        }
        // Addresses it gave up go to another computer that holds them.
        for (const IP4 ip : previous)
            if (!ByIP.count(ip))
                for (const auto& other : FItems)
                    if (std::find(other->IPs.begin(), other->IPs.end(), ip) != other->IPs.end()) {
                        // With no other lister, the address stays unmapped, so the next RequestIP
                        // for it queues a reverse lookup.
                        ByIP.emplace(ip, other.get());
                        break;
                    }
        // Aliases are only ever added here, never removed.
        for (const QString& alias : obj->Aliases)
            computer->AddAlias(alias);
    }
    // Posted even when the merge changed nothing; OnChange runs later, on the window's thread.
    Notify();
}

void CComputerResolutionSvc::AddComputer(const QString& name, IP4 ip, TDateTime refreshInterval)
{
    auto computer = std::make_unique<TComputerObject>();
    computer->Name = name;
    computer->LastUpdate = Now();
    computer->LastUpdateTick = FClock.Seconds();
    computer->Retries = 0;
    computer->RefreshInterval = refreshInterval;
    // A computer added by hand starts with exactly one address.
    computer->IPs = {ip};
    AddOrUpdate(std::move(computer));
}

void CComputerResolutionSvc::RemoveComputer(const QString& name)
{
    std::lock_guard guard(FLock);
    const int index = IndexOfName(name);
    if (index >= 0) {
        TComputerObject* computer = FItems[static_cast<std::size_t>(index)].get();
        // Addresses are released while the computer is still in FItems, which the handover scan
        // skips by pointer.
        ReleaseAddresses(computer);
        FItems.erase(FItems.begin() + index);
    }
    Notify();
}

bool CComputerResolutionSvc::RequestName(const QString& name)
{
    std::lock_guard guard(FLock);
    if (FindByName(name))
        return false;
    // An empty name or a full queue still reports the name as unknown but queues nothing; a later
    // request tries again.
    if (name.isEmpty() || NameQueue.size() >= kQueueLimit)
        return true;
    // The key is case-folded, so "Host" and "HOST" are queued once; the resolver erases it with
    // the same folding.
    if (NameQueued.insert(name.toCaseFolded()).second) {
        NameQueue.push_back(name);
        SignalResolver();
    }
    return true;
}

bool CComputerResolutionSvc::RequestIP(IP4 ip)
{
    std::lock_guard guard(FLock);
    if (ByIP.find(ip) != ByIP.end())
        return false;
    // An address whose reverse lookup failed stays unqueued until the refresh thread clears
    // Unresolvable on its next cycle.
    if (IPQueue.size() < kQueueLimit && !Unresolvable.count(ip) && IPQueued.insert(ip).second) {
        IPQueue.push_back(ip);
        SignalResolver();
    }
    return true;
}

TComputerObject* CComputerResolutionSvc::ComputerByIP(IP4 ip)
{
    std::lock_guard guard(FLock);
    // The lock is held across both steps, so when RequestIP reports the address known, the find
    // below cannot miss.
    if (RequestIP(ip))
        return nullptr;
    return ByIP.find(ip)->second;
}

std::size_t CComputerResolutionSvc::IPQueueCount() const
{
    std::lock_guard guard(FLock);
    return IPQueue.size();
}

std::size_t CComputerResolutionSvc::NameQueueCount() const
{
    std::lock_guard guard(FLock);
    return NameQueue.size();
}

bool CComputerResolutionSvc::IsUnresolvable(IP4 ip) const
{
    std::lock_guard guard(FLock);
    return Unresolvable.count(ip) != 0;
}

void CComputerResolutionSvc::SignalResolver()
{
    // Only the resolver is woken; the refresh thread keeps its own timer. IPThread is null before
    // construction sets it and after the destructor resets it.
    if (IPThread)
        IPThread->Event.Set();
}

void CComputerResolutionSvc::Notify()
{
    if (Wnd)
        Wnd->Post(WM_SVCNOTIFY, 0, 0);
}

void CComputerResolutionSvc::WndProc(TPostedMessage& message)
{
    // Any other message is ignored.
    if (message.Message == WM_SVCNOTIFY && OnChange)
        OnChange(this);
}
