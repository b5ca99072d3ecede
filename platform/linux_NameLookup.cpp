#include "platform/linux_NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The longest name DNS can carry.
constexpr qsizetype kMaxNameLength = 255;

// What the helper thread hands over; shared, so the helper may outlive an ended query.
struct TLookupState {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Done = false;
    bool Ended = false;
    std::vector<TNameLookupResult> Results;
    std::size_t NextResult = 0;
};

void Finish(TLookupState& state, std::vector<TNameLookupResult> results)
{
    std::lock_guard guard(state.Mutex);
    state.Results = std::move(results);
    state.Done = true;
    state.Changed.notify_all();
}

std::vector<TNameLookupResult> ReverseLookup(in_addr address)
{
    sockaddr_in socketAddress {};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr = address;
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                    sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    host[sizeof host - 1] = '\0';
    TNameLookupResult result;
    result.Name = QString::fromUtf8(host);
    if (result.Name.isEmpty())
        return {};
    result.IPs.push_back(ntohl(address.s_addr));
    return {result};
}

std::vector<TNameLookupResult> ForwardLookup(const QByteArray& name)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &list) != 0 || !list)
        return {};
    TNameLookupResult result;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (result.Name.isEmpty() && entry->ai_canonname)
            result.Name = QString::fromUtf8(entry->ai_canonname);
        if (entry->ai_family != AF_INET || !entry->ai_addr
            || entry->ai_addrlen < static_cast<socklen_t>(sizeof(sockaddr_in)))
            continue;
        const std::uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        if (std::find(result.IPs.begin(), result.IPs.end(), ip) == result.IPs.end())
            result.IPs.push_back(ip);
    }
    freeaddrinfo(list);
    if (result.Name.isEmpty())
        result.Name = QString::fromUtf8(name);
    // A name without an IPv4 address gives no computer.
    if (result.IPs.empty())
        return {};
    return {result};
}

class LinuxNameQuery final : public INameQuery {
public:
    explicit LinuxNameQuery(std::shared_ptr<TLookupState> state) : FState(std::move(state)) {}
    ~LinuxNameQuery() override { End(); }

    bool Next(TNameLookupResult& result) override
    {
        std::unique_lock lock(FState->Mutex);
        FState->Changed.wait(lock, [this] { return FState->Done || FState->Ended; });
        if (FState->Ended || FState->NextResult >= FState->Results.size())
            return false;
        result = FState->Results[FState->NextResult++];
        return true;
    }

    void End() override
    {
        std::lock_guard guard(FState->Mutex);
        FState->Ended = true;
        FState->Changed.notify_all();
    }

private:
    std::shared_ptr<TLookupState> FState;
};

} // namespace

std::shared_ptr<INameQuery> LinuxNameLookup::Begin(TLookupKind kind, const QString& text)
{
    auto state = std::make_shared<TLookupState>();
    try {
        if (kind == TLookupKind::AddressToName) {
            in_addr address {};
            if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
                return nullptr;
            std::thread([state, address] { Finish(*state, ReverseLookup(address)); }).detach();
        } else {
            const QByteArray name = text.toUtf8();
            // Empty, too long or with an embedded NUL: no query the resolver could take.
            if (name.isEmpty() || name.size() > kMaxNameLength || name.contains('\0'))
                return nullptr;
            std::thread([state, name] { Finish(*state, ForwardLookup(name)); }).detach();
        }
    } catch (const std::system_error&) {
        // No thread to be had: the lookup cannot begin.
        return nullptr;
    }
    return std::make_shared<LinuxNameQuery>(std::move(state));
}

INameLookup& LinuxNameLookup::Instance()
{
    static LinuxNameLookup lookup;
    return lookup;
}
