/*
 * Walks the network neighbourhood on a worker thread and builds a tree of resources, along with a
 * case-insensitively sorted list of server names. TNethoodThread runs three states: open the root
 * enumeration, read entries, then open the next queued container and read that. AddResource hangs
 * each entry under its parent, queues containers and posts a notice for each new server. Update
 * stops any walk and starts a fresh one. While a thread object exists, Count, GetNode and Servers
 * show nothing. A walk's end is posted to the window so OnUpdated runs on the window's thread.
 */
#include "resolution/NetHoodSvc.h"

#include "platform/Errors.h"
#include "platform/TextCompare.h"

#include <algorithm>

namespace {

// lParam of WM_SVCNOTIFY on this service's window.
constexpr std::intptr_t NotifyWalkEnded = 0;
// Together with this code, WParam carries the server's sorted index at the moment it was inserted.
constexpr std::intptr_t NotifyServerFound = 1;

const QString UncPrefix = QStringLiteral("\\\\");

} // namespace

// ---- TNetHoodObject

TNetHoodObject::TNetHoodObject(const TNetResource& resource, TNetHoodObject* parent)
    : FParent(parent)
{
    AssignResource(resource);
}

void TNetHoodObject::AssignResource(const TNetResource& resource)
{
    FResource = resource;
}

TNetHoodObject* TNetHoodObject::GetChild(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return FChildren[static_cast<std::size_t>(index)].get();
}

TNetHoodObject* TNetHoodObject::FirstChild() const
{
    return FChildren.empty() ? nullptr : FChildren.front().get();
}

TNetHoodObject* TNetHoodObject::NextSibling() const
{
    // FIndex is the position Add gave the node; children are only appended, so it stays right.
    // Top-level nodes have no parent and so report no sibling.
    if (!FParent || FIndex + 1 >= FParent->Count())
        return nullptr;
    return FParent->FChildren[static_cast<std::size_t>(FIndex + 1)].get();
}

QString TNetHoodObject::DisplayName() const
{
    // A resource without a remote name shows its comment instead.
    return FResource.RemoteName ? *FResource.RemoteName : Comment();
}

TNetHoodObject* TNetHoodObject::Add(std::unique_ptr<TNetHoodObject> child)
{
    // Count before the push_back equals the new child's position.
    child->FIndex = Count();
    FChildren.push_back(std::move(child));
    return FChildren.back().get();
}

// ---- TNethoodThread

TNethoodThread::TNethoodThread(CNetHoodSvc& owner) : Owner(owner)
{
    // The walk begins at once, so Owner must already be usable; Update constructs this under
    // Owner.Lock.
    FThread = std::thread([this] { Execute(); });
}

TNethoodThread::~TNethoodThread()
{
    WaitFor();
}

void TNethoodThread::WaitFor()
{
    // Joining from the walker itself would raise std::system_error, so that case skips the join.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TNethoodThread::Cancel()
{
    // The session lock keeps this Cancel from overlapping the walker installing or freeing
    // FSession.
    std::lock_guard guard(FSessionLock);
    if (FSession)
        FSession->Cancel();
}

void TNethoodThread::Execute()
{
    try {
        Owner.Containers.clear();
        // One enumeration session per walk, opened and freed on this thread only.
        {
            // The session is opened outside the lock and installed under it. A Cancel that came
            // while FSession was still null did nothing, so Abort is checked again here.
            auto session = Owner.FNetEnum.OpenSession();
            std::lock_guard guard(FSessionLock);
            FSession = std::move(session);
            if (FSession && Abort.load())
                FSession->Cancel();
        }
        // Without a session there is no walk, but the end is still reported below.
        bool walking = FSession != nullptr;
        while (walking && !Abort.load()) {
            // State 0 opens the root, 1 reads entries, and any other value opens the next
            // container.
            switch (FState.load()) {
            case 0:
                if (OpenRoot() == VSL_S_OK)
                    FState = 1;
                else
                    walking = false;
                break;
            case 1: {
                const TVslStatus status = EnumNext();
                // Reaching the end of the root or of a container moves on to the next container.
                if (status == VSL_S_NOMORE)
                    FState = 2;
                else if (VslFailed(status))
                    walking = false;
                break;
            }
            default: {
                const TVslStatus status = OpenNextContainer();
                if (status == VSL_S_NOMORE)
                    walking = false;
                else if (status == VSL_S_OK)
                    FState = 1;
                // a container that does not open is skipped: stay in 2 for the next one
                break;
            }
            }
        }
    } catch (...) {
        // The walk ends here and is reported like any other end.
    }
    try {
        // The handle goes before the session it was opened from. The session is moved out under
        // the session lock, so Cancel never reaches one that is being freed.
        EnumHandle.reset();
        Owner.Containers.clear();
        std::unique_ptr<INetEnumSession> session;
        {
            std::lock_guard guard(FSessionLock);
            session = std::move(FSession);
        }
        session.reset();
    } catch (...) {
    }

    // The service lock is taken last, after every use of the session.
    std::lock_guard guard(Owner.Lock);
    const bool aborted = Abort.load();
    // StopUpdate is not waiting here, so the thread moves itself out of Thread: IsIdle turns true
    // and the results become visible. When aborted, StopUpdate takes Thread itself.
    if (!aborted) {
        // Ended by itself: the service is idle from here; the main thread joins us later.
        Owner.FEndedThread = std::move(Owner.Thread);
    }
    // WParam is 1 for a finished walk and 0 for an aborted one; WndProc does not read it.
    Owner.FWnd->Post(WM_SVCNOTIFY, aborted ? 0 : 1, NotifyWalkEnded);
}

TVslStatus TNethoodThread::OpenRoot()
{
    // A null Container sends the root's entries to the top level.
    Container = nullptr;
    return FSession->OpenEnum(nullptr, EnumHandle) == TNetEnumResult::Ok ? VSL_S_OK : VSLERR_NETENUM;
}

TVslStatus TNethoodThread::EnumNext()
{
    std::optional<TNetResource> entry;
    const TNetEnumResult result = EnumHandle->EnumResource(entry);
    if (result == TNetEnumResult::Ok && entry) {
        Owner.AddResource(Container, *entry);
        return VSL_S_OK;
    }
    // The end of the items, a failure, or a step that delivered nothing (taken as the end,
    // so that a provider that keeps answering so cannot hold the walk for ever).
    EnumHandle.reset();
    return result == TNetEnumResult::Failed ? VSLERR_NETENUM : VSL_S_NOMORE;
}

TVslStatus TNethoodThread::OpenNextContainer()
{
    if (Owner.Containers.empty())
        return VSL_S_NOMORE;
    // Containers are taken first in, first out, so one level is read before any deeper one.
    Container = Owner.Containers.front();
    Owner.Containers.pop_front();
    return FSession->OpenEnum(&Container->NetResource(), EnumHandle) == TNetEnumResult::Ok
               ? VSL_S_OK
               : VSLERR_NETENUM;
}

// ---- CNetHoodSvc

CNetHoodSvc::CNetHoodSvc(INetEnum& netEnum)
    : FNetEnum(netEnum),
      FWnd(std::make_unique<TMessageWindow>([this](TPostedMessage& message) { WndProc(message); }))
{
}

CNetHoodSvc::~CNetHoodSvc()
{
    // The walk is stopped before the window goes, because its last step posts to FWnd.
    StopUpdate();
    // Notifications still queued go with the window.
    FWnd.reset();
    FNodes.clear();
}

void CNetHoodSvc::Update()
{
    // The lists are cleared only once no walker is touching them.
    StopUpdate();
    FServers.clear();
    FNodes.clear();
    std::lock_guard guard(Lock);
    Thread = std::make_unique<TNethoodThread>(*this);
}

void CNetHoodSvc::StopUpdate()
{
    TNethoodThread* running = nullptr;
    {
        std::lock_guard guard(Lock);
        running = Thread.get();
        if (running) {
            // Abort is seen by the loop between steps, and Cancel interrupts a step that blocks.
            running->Abort = true;
            running->Cancel();
        }
    }
    // Outside the lock: the walker takes it to finish.
    std::unique_ptr<TNethoodThread> finished;
    if (running) {
        // The wait runs outside the lock: the walker needs Owner.Lock to finish, so holding it
        // here would never return.
        running->WaitFor();
        std::lock_guard guard(Lock);
        finished = std::move(Thread);
    }
    std::unique_ptr<TNethoodThread> ended;
    {
        std::lock_guard guard(Lock);
        // A thread that ended on its own was parked here; freeing it at the end of this function
        // joins it.
        ended = std::move(FEndedThread);
    }
    // Both threads have left (or are leaving) their walk; freeing joins them.
}

bool CNetHoodSvc::IsIdle() const
{
    std::lock_guard guard(Lock);
    return !Thread;
}

int CNetHoodSvc::Count() const
{
    std::lock_guard guard(Lock);
    // While a walk runs, the count is zero rather than a partial tree.
    return Thread ? 0 : static_cast<int>(FNodes.size());
}

TNetHoodObject* CNetHoodSvc::GetNode(int index) const
{
    std::lock_guard guard(Lock);
    if (Thread)
        throw Exception("Nethood Update processing");
    if (index < 0 || index >= static_cast<int>(FNodes.size()))
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return FNodes[static_cast<std::size_t>(index)].get();
}

QStringList CNetHoodSvc::Servers() const
{
    std::lock_guard guard(Lock);
    return Thread ? QStringList() : FServers;
}

bool CNetHoodSvc::AddServer(const QString& name, int& index)
{
    const auto at = std::lower_bound(FServers.begin(), FServers.end(), name,
                                     [](const QString& a, const QString& b) {
                                         return CompareTextIgnoreCase(a, b) < 0;
                                     });
    // Index is the found or insertion position. Example: with {"ALPHA", "GAMMA"}, "beta" gives 1
    // and is inserted there.
    index = static_cast<int>(at - FServers.begin());
    if (at != FServers.end() && SameTextIgnoreCase(*at, name))
        return false;
    FServers.insert(index, name);
    return true;
}

void CNetHoodSvc::AddResource(TNetHoodObject* parent, const TNetResource& resource)
{
    // Servers are also recorded and announced, then added to the tree like any other resource
    // below.
    if (resource.dwDisplayType == RESOURCEDISPLAYTYPE_SERVER) {
        const QString remoteName = resource.RemoteName.value_or(QString());
        int index = 0;
        // A server name already listed returns before any node is made, so the duplicate gets no
        // tree entry.
        if (!AddServer(remoteName, index))
            return;
        // The name travels with the message: the list goes on changing while it waits.
        QString name = remoteName;
        if (name.startsWith(UncPrefix))
            name.remove(0, UncPrefix.size());
        FWnd->Post(WM_SVCNOTIFY, static_cast<std::uintptr_t>(index), NotifyServerFound,
                   std::make_shared<QString>(name));
    }
    auto node = std::make_unique<TNetHoodObject>(resource, parent);
    TNetHoodObject* added = nullptr;
    if (parent) {
        added = parent->Add(std::move(node));
    } else {
        FNodes.push_back(std::move(node));
        added = FNodes.back().get();
    }
    // Containers are queued here and opened later by OpenNextContainer.
    if (resource.dwUsage & RESOURCEUSAGE_CONTAINER)
        Containers.push_back(added);
}

void CNetHoodSvc::WndProc(TPostedMessage& message)
{
    if (message.Message != WM_SVCNOTIFY)
        return;
    if (message.LParam == NotifyWalkEnded) {
        if (OnUpdated)
            OnUpdated(this);
    } else if (message.LParam == NotifyServerFound) {
        // The name was copied when the notice was posted, so it does not depend on the list's
        // later state.
        const auto name = std::static_pointer_cast<QString>(message.Payload);
        if (OnComputerFound && name)
            OnComputerFound(*name);
    }
}
