#include "platform/linux_NetEnum.h"

#include <libsmbclient.h>

#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const QString SmbProviderName = QStringLiteral("Microsoft Windows Network");
const QString UncPrefix = QStringLiteral("\\\\");

QString ServerNameOf(const TNetResource& server)
{
    QString name = server.RemoteName.value_or(QString());
    if (name.startsWith(UncPrefix))
        name.remove(0, UncPrefix.size());
    return name;
}

// Anonymous login: no user, no password; a server that maps unknown users to guest lets
// us in as its guest.
void AnonymousAuth(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLen,
                   char* password, int passwordLen)
{
    if (userLen > 0)
        user[0] = '\0';
    if (passwordLen > 0)
        password[0] = '\0';
}

// libsmbclient is not safe for calls on several threads at once, even with a context each
// (its temporary memory frames are process-wide), and keeps its configuration and protocol
// range process-wide too: one open runs in the library at a time, under this lock. Never
// freed, so that an open still running at exit finds it.
std::mutex& LibraryLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// Called with LibraryLock held. A configuration file is loaded again only when another one
// is asked for.
SMBCCTX* NewContext(const QString& configFile, int timeoutMs, TSmbProtocols protocols)
{
    static auto* loadedConfig = new QString;  // never freed, as the lock

    SMBCCTX* context = smbc_new_context();
    if (!context)
        return nullptr;
    smbc_setDebug(context, 0);
    if (!configFile.isEmpty() && configFile != *loadedConfig) {
        smbc_setConfiguration(context, configFile.toLocal8Bit().constData());
        *loadedConfig = configFile;
    }
    smbc_setTimeout(context, timeoutMs);
    smbc_setFunctionAuthDataWithContext(context, AnonymousAuth);
    smbc_setOptionUseKerberos(context, 0);
    smbc_setOptionFallbackAfterKerberos(context, 1);
    smbc_setOptionUseCCache(context, 0);
    smbc_setOptionNoAutoAnonymousLogin(context, 0);
    smbc_setOptionUrlEncodeReaddirEntries(context, 0);
    if (!smbc_init_context(context)) {
        smbc_free_context(context, 0);
        return nullptr;
    }
    // Read when the connection negotiates, right after this.
    smbc_setOptionProtocols(context, protocols.Min, protocols.Max);
    return context;
}

std::atomic<int> OpensRunning{0};

// Every listing goes through a server's IPC share, which the library, left to choose,
// opens on port 139 first; a server that takes that connection and never answers its
// NetBIOS session request holds the open there for a fixed 20 s before 445 is tried. On 445
// every wait is bounded by the context's timeout, so 445 comes first, and 139 only when
// nothing takes connections on 445 (an old NetBIOS-only server).
constexpr std::uint16_t SmbPorts[] = {445, 139};

// One entry as libsmbclient listed it.
struct SmbListing {
    unsigned Type;
    QString Name;
    std::optional<QString> Comment;
};

// One open, shared by the thread that runs it and the walker, which may give up on it.
struct SmbStep {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Started = false;   // the open has the library and runs
    bool Finished = false;  // the open has returned, with Opened and Entries
    bool GivenUp = false;   // the walker no longer waits for it
    bool Opened = false;
    std::vector<SmbListing> Entries;
};

// Runs on a thread of its own: waits for the library, opens url, reads the whole listing and
// closes everything again before it reports; nothing of it outlives the thread.
void RunStep(const std::shared_ptr<SmbStep>& step, const QByteArray& url, const QString& configFile,
             int timeoutMs, TSmbProtocols protocols)
{
    std::unique_lock library(LibraryLock());
    bool started = false;
    {
        std::lock_guard guard(step->Mutex);
        started = step->Started = !step->GivenUp;
        step->Changed.notify_all();
    }
    bool opened = false;
    std::vector<SmbListing> entries;
    // An open given up before it began leaves the library alone.
    SMBCCTX* context = started ? NewContext(configFile, timeoutMs, protocols) : nullptr;
    if (context) {
        SMBCFILE* dir = nullptr;
        for (const std::uint16_t port : SmbPorts) {
            smbc_setPort(context, port);
            errno = 0;
            dir = smbc_getFunctionOpendir(context)(context, url.constData());
            if (dir || errno != ECONNREFUSED)
                break;
        }
        if (dir) {
            opened = true;
            auto readdir = smbc_getFunctionReaddir(context);
            while (const smbc_dirent* dirent = readdir(context, dir)) {
                SmbListing entry{dirent->smbc_type,
                                 QString::fromUtf8(dirent->name, strnlen(dirent->name, dirent->namelen + 1)),
                                 std::nullopt};
                if (dirent->comment)
                    entry.Comment = QString::fromUtf8(dirent->comment,
                                                      strnlen(dirent->comment, dirent->commentlen + 1));
                entries.push_back(std::move(entry));
            }
            smbc_getFunctionClosedir(context)(context, dir);
        }
        smbc_free_context(context, 1);
    }
    library.unlock();
    {
        std::lock_guard guard(step->Mutex);
        step->Opened = opened;
        step->Entries = std::move(entries);
        step->Finished = true;
        step->Changed.notify_all();
    }
    --OpensRunning;
}

class SmbEnumeration final : public INetEnumeration {
public:
    SmbEnumeration(std::vector<SmbListing> entries, std::optional<TNetResource> container)
        : FEntries(std::move(entries)), FContainer(std::move(container))
    {
    }

    TNetEnumResult EnumResource(std::optional<TNetResource>& entry) override
    {
        entry.reset();
        // The listing was fetched when the container opened; this only walks it, skipping
        // what a browse list leaves out.
        while (FNext < FEntries.size()) {
            const SmbListing& listed = FEntries[FNext++];
            entry = NetResourceOfSmbEntry(listed.Type, listed.Name, listed.Comment,
                                          FContainer ? &*FContainer : nullptr);
            if (entry)
                return TNetEnumResult::Ok;
        }
        return TNetEnumResult::NoMore;
    }

private:
    std::vector<SmbListing> FEntries;
    std::size_t FNext = 0;
    std::optional<TNetResource> FContainer;
};

class SmbSession final : public INetEnumSession {
public:
    SmbSession(QString configFile, int timeoutMs, int stepDeadlineMs)
        : FConfigFile(std::move(configFile)), FTimeoutMs(timeoutMs), FStepDeadlineMs(stepDeadlineMs)
    {
    }

    TNetEnumResult OpenEnum(const TNetResource* container,
                            std::unique_ptr<INetEnumeration>& enumeration) override
    {
        enumeration.reset();
        const std::optional<QByteArray> url = SmbUrlOfContainer(container);
        if (!url)
            return TNetEnumResult::Failed;
        auto step = std::make_shared<SmbStep>();
        {
            std::lock_guard guard(FMutex);
            if (FCancelled)
                return TNetEnumResult::Failed;
            FStep = step;
        }
        try {
            ++OpensRunning;
            std::thread(RunStep, step, *url, FConfigFile, FTimeoutMs, SmbProtocolsFor(container)).detach();
        } catch (const std::system_error&) {
            --OpensRunning;
            std::lock_guard guard(FMutex);
            FStep.reset();
            return TNetEnumResult::Failed;
        }
        bool opened = false;
        std::vector<SmbListing> entries;
        {
            std::unique_lock lock(step->Mutex);
            // An open left behind by an earlier walk may still hold the library until its own
            // timeouts end it; the deadline counts from when this one has it. A server that
            // keeps an open going for longer than a few deadlines is not waited for.
            step->Changed.wait_for(lock, std::chrono::milliseconds(4 * FStepDeadlineMs),
                                   [&] { return step->Started || step->Finished || step->GivenUp; });
            if (step->Started)
                step->Changed.wait_for(lock, std::chrono::milliseconds(FStepDeadlineMs),
                                       [&] { return step->Finished || step->GivenUp; });
            // Past the deadline the open is left to finish alone; what it finds is dropped.
            step->GivenUp = true;
            if (step->Finished) {
                opened = step->Opened;
                entries = std::move(step->Entries);
            }
        }
        {
            std::lock_guard guard(FMutex);
            FStep.reset();
            if (FCancelled)
                return TNetEnumResult::Failed;
        }
        if (!opened)
            return TNetEnumResult::Failed;
        std::optional<TNetResource> copy;
        if (container)
            copy = *container;
        enumeration = std::make_unique<SmbEnumeration>(std::move(entries), std::move(copy));
        return TNetEnumResult::Ok;
    }

    void Cancel() override
    {
        std::lock_guard guard(FMutex);
        FCancelled = true;
        if (FStep) {
            std::lock_guard stepGuard(FStep->Mutex);
            FStep->GivenUp = true;
            FStep->Changed.notify_all();
        }
    }

private:
    const QString FConfigFile;
    const int FTimeoutMs;
    const int FStepDeadlineMs;
    std::mutex FMutex;
    bool FCancelled = false;
    std::shared_ptr<SmbStep> FStep;  // the open being waited for
};

} // namespace

LinuxNetEnum::LinuxNetEnum(QString configFile, int timeoutMs, int stepDeadlineMs)
    : FConfigFile(std::move(configFile)), FTimeoutMs(timeoutMs), FStepDeadlineMs(stepDeadlineMs)
{
}

std::unique_ptr<INetEnumSession> LinuxNetEnum::OpenSession()
{
    return std::make_unique<SmbSession>(FConfigFile, FTimeoutMs, FStepDeadlineMs);
}

int LinuxNetEnumOpensRunning()
{
    return OpensRunning.load();
}

TSmbProtocols SmbProtocolsFor(const TNetResource* container)
{
    if (!container || container->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN)
        return {"NT1", "NT1"};
    return {"default", "default"};
}

std::optional<QByteArray> SmbUrlOfContainer(const TNetResource* container)
{
    if (!container)
        return QByteArray("smb://");
    QString name;
    switch (container->dwDisplayType) {
    case RESOURCEDISPLAYTYPE_DOMAIN:
        name = container->RemoteName.value_or(QString());
        break;
    case RESOURCEDISPLAYTYPE_SERVER:
        name = ServerNameOf(*container);
        break;
    default:
        return std::nullopt;
    }
    if (name.isEmpty())
        return std::nullopt;
    // Every byte outside the unreserved set is escaped, so a name can never reach into the
    // path, the port or the credentials of the URL.
    return QByteArray("smb://") + QUrl::toPercentEncoding(name) + '/';
}

std::optional<TNetResource> NetResourceOfSmbEntry(unsigned smbcType, const QString& name,
                                                  const std::optional<QString>& comment,
                                                  const TNetResource* container)
{
    if (name.isEmpty())
        return std::nullopt;
    TNetResource resource;
    resource.dwScope = RESOURCE_GLOBALNET;
    resource.Comment = comment;
    resource.Provider = SmbProviderName;
    switch (static_cast<TSmbEntryType>(smbcType)) {
    case TSmbEntryType::Workgroup:
        resource.dwType = RESOURCETYPE_ANY;
        resource.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
        resource.dwUsage = RESOURCEUSAGE_CONTAINER;
        resource.RemoteName = name;
        return resource;
    case TSmbEntryType::Server:
        resource.dwType = RESOURCETYPE_ANY;
        resource.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
        resource.dwUsage = RESOURCEUSAGE_CONTAINER;
        resource.RemoteName = UncPrefix + name;
        return resource;
    case TSmbEntryType::FileShare:
    case TSmbEntryType::PrinterShare: {
        if (name.endsWith(QLatin1Char('$')))
            return std::nullopt;
        if (!container || container->dwDisplayType != RESOURCEDISPLAYTYPE_SERVER)
            return std::nullopt;
        const QString server = ServerNameOf(*container);
        if (server.isEmpty())
            return std::nullopt;
        resource.dwType = static_cast<TSmbEntryType>(smbcType) == TSmbEntryType::FileShare
                              ? RESOURCETYPE_DISK
                              : RESOURCETYPE_PRINT;
        resource.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
        resource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
        resource.RemoteName = UncPrefix + server + QLatin1Char('\\') + name;
        return resource;
    }
    default:
        return std::nullopt;
    }
}
