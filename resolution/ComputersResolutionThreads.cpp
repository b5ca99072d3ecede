// The resolver and refresh threads of the computer-name service.
#include "resolution/ComputersResolution.h"

#include "platform/TextCompare.h"

#include <QtGlobal>

#include <exception>

// ---- TNameLookupThread ----

TNameLookupThread::TNameLookupThread(CComputerResolutionSvc& owner) : Owner(owner) {}

TNameLookupThread::~TNameLookupThread()
{
    // The owner stops threads itself; this only keeps a stray one from outliving us.
    Terminate();
    Event.Set();
    WaitFor();
}

void TNameLookupThread::Start()
{
    FThread = std::thread([this] { Run(); });
}

void TNameLookupThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TNameLookupThread::Run()
{
    // An exception ends this thread only; the service goes on without it.
    try {
        Execute();
    } catch (const std::exception& error) {
        qWarning("Name lookup thread ended by an exception: %s", error.what());
    } catch (...) {
        qWarning("Name lookup thread ended by an unknown exception");
    }
}

std::shared_ptr<INameQuery> TNameLookupThread::BeginLookup(TLookupKind kind, const QString& text)
{
    // Tested under the lock: once the service has asked us to stop, it ends no lookup
    // begun after that, so none may begin.
    if (Terminated())
        return nullptr;
    LookupHandle = Owner.FLookup.Begin(kind, text);
    return LookupHandle;
}

void TNameLookupThread::EndLookup()
{
    if (LookupHandle) {
        LookupHandle->End();
        LookupHandle.reset();
    }
}

std::unique_ptr<TComputerObject> TNameLookupThread::ComputerFromResult(const TNameLookupResult& result) const
{
    auto computer = std::make_unique<TComputerObject>();
    computer->Name = result.Name;
    computer->LastUpdate = Now();
    computer->LastUpdateTick = Owner.FClock.Seconds();
    computer->Retries = 0;
    computer->RefreshInterval = kLookupRefreshInterval;
    computer->IPs.assign(result.IPs.begin(), result.IPs.end());
    return computer;
}

// ---- TIPResolutionThread ----

TIPResolutionThread::TIPResolutionThread(CComputerResolutionSvc& owner) : TNameLookupThread(owner)
{
    Start();
}

TIPResolutionThread::~TIPResolutionThread()
{
    Terminate();
    Event.Set();
    WaitFor();
}

void TIPResolutionThread::Execute()
{
    CComputerResolutionSvc& svc = Owner;
    // A stop that came while the lock was free ends the thread before it waits again.
    while (!Terminated()) {
        Event.Wait();
        if (Terminated())
            break;
        std::unique_lock lock(svc.FLock);
        bool needed = false;
        QString text;
        TLookupKind kind = TLookupKind::AddressToName;
        // Addresses always go before names.
        if (!svc.IPQueue.empty()) {
            const IP4 ip = svc.IPQueue.front();
            svc.IPQueue.pop_front();
            svc.IPQueued.erase(ip);
            needed = !svc.ByIP.count(ip) && !svc.Unresolvable.count(ip);
            text = IPToStr(ip);
        } else if (!svc.NameQueue.empty()) {
            text = svc.NameQueue.front();
            svc.NameQueue.pop_front();
            svc.NameQueued.erase(text.toCaseFolded());
            needed = svc.FindByName(text) == nullptr;
            kind = TLookupKind::NameToAddress;
        }
        if (needed)
            Lookup(text, kind);
        if (svc.IPQueue.empty() && svc.NameQueue.empty())
            Event.Reset();
    }
}

void TIPResolutionThread::Lookup(const QString& text, TLookupKind kind)
{
    CComputerResolutionSvc& svc = Owner;
    const std::shared_ptr<INameQuery> query = BeginLookup(kind, text);
    if (!query)
        return;
    TNameLookupResult result;
    bool failed = true;
    svc.FLock.unlock();
    try {
        failed = !query->Next(result);
    } catch (...) {
        failed = true;
    }
    svc.FLock.lock();
    EndLookup();

    if (failed) {
        // Only a reverse lookup marks its address; a failed forward lookup leaves no trace.
        IP4 address = 0;
        if (kind == TLookupKind::AddressToName && TryStrToIP(text, address))
            svc.Unresolvable.insert(address);
        return;
    }
    std::unique_ptr<TComputerObject> computer = ComputerFromResult(result);
    if (kind == TLookupKind::NameToAddress) {
        if (!SameTextIgnoreCase(computer->Name, text)) {
            // The name asked for becomes an alias of the name the service returned.
            computer->AddAlias(text);
        } else if (!computer->IPs.empty()) {
            const auto holder = svc.ByIP.find(computer->IPs.front());
            if (holder != svc.ByIP.end() && !SameTextIgnoreCase(holder->second->Name, computer->Name)) {
                // Merge into the computer known under another name.
                computer->AddAlias(computer->Name);
                computer->Name = holder->second->Name;
            }
        }
    }
    svc.AddOrUpdate(std::move(computer));
}

// ---- TComputerSponsorThread ----

TComputerSponsorThread::TComputerSponsorThread(CComputerResolutionSvc& owner) : TNameLookupThread(owner)
{
    Start();
}

TComputerSponsorThread::~TComputerSponsorThread()
{
    Terminate();
    Event.Set();
    WaitFor();
}

void TComputerSponsorThread::Execute()
{
    CComputerResolutionSvc& svc = Owner;
    while (!Terminated()) {
        Event.WaitFor(svc.FRefreshCycleSeconds);
        if (Terminated())
            break;
        std::unique_lock lock(svc.FLock);
        svc.Unresolvable.clear();
        while (!Terminated()) {
            const double now = svc.FClock.Seconds();
            TComputerObject* due = nullptr;
            for (const auto& computer : svc.FItems)
                if (computer->RefreshInterval != 0
                    && computer->Age(now) > computer->RefreshInterval + computer->Retries / 1440.0) {
                    due = computer.get();
                    break;
                }
            if (!due)
                break;
            RefreshComputer(due);
        }
    }
}

void TComputerSponsorThread::RefreshComputer(TComputerObject* computer)
{
    CComputerResolutionSvc& svc = Owner;
    // The computer may be gone once the lock has been free; only its name is used after.
    const QString name = computer->Name;
    ++computer->Retries;
    bool remove = computer->Retries > 1;
    if (const std::shared_ptr<INameQuery> query = BeginLookup(TLookupKind::NameToAddress, name)) {
        svc.FLock.unlock();
        try {
            TNameLookupResult result;
            while (query->Next(result)) {
                svc.AddOrUpdate(ComputerFromResult(result));
                remove = false;
            }
        } catch (...) {
            svc.FLock.lock();
            EndLookup();
            throw;
        }
        svc.FLock.lock();
        EndLookup();
    }
    // A lookup cut short by the stop request says nothing about the computer.
    if (remove && !Terminated())
        svc.RemoveComputer(name);
}
