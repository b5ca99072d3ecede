/*
 * Resolves names and IPv4 addresses on one detached helper thread per query: the system resolver
 * first, then a NetBIOS node status or broadcast name query when it finds nothing. Begin shares a
 * TLookupState between that thread and the LinuxNameQuery it returns. The thread stores its
 * results with Finish, and Next blocks on the condition variable until they are done or the query
 * is ended. End marks the state ended and writes the eventfd that the NetBIOS poll watches, so a
 * pending wait stops at once. The shared pointer keeps the state alive for a helper that outlives
 * its query.
 */
#include "platform/linux_NameLookup.h"

#include "platform/NetBiosPackets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <system_error>
#include <thread>

namespace {

// The longest name DNS can carry.
constexpr qsizetype kMaxNameLength = 255;

// What the helper thread hands over; shared, so the helper may outlive an ended query.
struct TLookupState {
    // An eventfd that cannot be made leaves CancelFd at -1, and Begin then refuses the lookup.
    TLookupState() : CancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TLookupState()
    {
        if (CancelFd >= 0)
            close(CancelFd);
    }
    TLookupState(const TLookupState&) = delete;
    TLookupState& operator=(const TLookupState&) = delete;

    // The helper checks this between the resolver and the NetBIOS step, so an ended query skips
    // the network wait.
    bool IsEnded()
    {
        std::lock_guard guard(Mutex);
        return Ended;
    }

    std::mutex Mutex;
    std::condition_variable Changed;
    // Done is set once by Finish and Ended by End; Next waits for either.
    bool Done = false;
    bool Ended = false;
    std::vector<TNameLookupResult> Results;
    std::size_t NextResult = 0;
    // Readable once the lookup is ended, so a NetBIOS wait stops at once.
    const int CancelFd;
};

// Runs even after End; Next then ignores the results.
void Finish(TLookupState& state, std::vector<TNameLookupResult> results)
{
    std::lock_guard guard(state.Mutex);
    state.Results = std::move(results);
    state.Done = true;
    state.Changed.notify_all();
}

// NI_NAMEREQD makes getnameinfo fail instead of giving the dotted address as the name. An address
// without a name therefore gives no result, and the NetBIOS step runs.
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
    // The address goes in host byte order.
    result.IPs.push_back(ntohl(address.s_addr));
    return {result};
}

// The name comes from the first entry that has a canonical name, or is the name as asked.
// Addresses are kept in host order, in first-seen order, without duplicates.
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

// Starts at a random value once per process and counts up atomically, wrapping at 65536, so
// lookups running at once get different ids.
std::uint16_t NewTransactionId()
{
    static std::atomic<std::uint16_t> next {static_cast<std::uint16_t>(std::random_device {}())};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Owns one socket descriptor.
class TSocket {
public:
    explicit TSocket(int fd) : Fd(fd) {}
    ~TSocket()
    {
        if (Fd >= 0)
            close(Fd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    const int Fd;
};

sockaddr_in NameServiceAddress(std::uint32_t ip)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kNetBiosNamePort);
    address.sin_addr.s_addr = htonl(ip);
    return address;
}

// Sends the request to every target on each try and waits up to a try's time for an
// answer that `accept` takes. The same transaction for every try, so a late answer to an
// earlier one counts. False when nothing was taken, the lookup was ended or the socket failed.
template <class Accept>
bool AskNetBios(const TSocket& socket, const std::vector<sockaddr_in>& targets, const std::vector<std::uint8_t>& request,
                const TNetBiosTiming& timing, int cancelFd, Accept accept)
{
    using Clock = std::chrono::steady_clock;
    // Room for any datagram: a node status answer may list up to 255 names.
    std::vector<std::uint8_t> buffer(65536);
    // Each try resends to every target. It counts as sent when any sendto succeeded; when none
    // did, the lookup stops.
    for (int attempt = 0; attempt < timing.Tries; ++attempt) {
        bool sent = false;
        for (const sockaddr_in& target : targets)
            sent |= sendto(socket.Fd, request.data(), request.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&target), sizeof target) >= 0;
        if (!sent)
            return false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timing.TryMilliseconds);
        for (;;) {
            // Rounded up, so a fraction of a millisecond left still gets a 1 ms poll instead of
            // ending the try early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd waits[2] = {{socket.Fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
            const int ready = poll(waits, 2, static_cast<int>(left));
            if (ready < 0 && errno != EINTR)
                return false;
            // A timeout or EINTR loops back to recompute the time left; after a timeout, that ends
            // the try.
            if (ready <= 0)
                continue;
            // Cancellation is checked before any pending answer is read.
            if (waits[1].revents != 0)
                return false;
            const ssize_t size = recv(socket.Fd, buffer.data(), buffer.size(), 0);
            if (size < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // Port unreachable: nobody serves names there, no use waiting.
                return false;
            }
            // Packets that accept refuses, such as other ids or malformed answers, are dropped and
            // the wait goes on.
            if (accept(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(size))))
                return true;
        }
    }
    return false;
}

bool Unicastable(std::uint32_t ip)
{
    // Not 0.0.0.0, nor a multicast, reserved or the limited broadcast address.
    return ip != 0 && (ip >> 28) < 0xE;
}

// Asks the address itself for its name table and keeps the name WorkstationName picks. An answer
// without such a name gives no result.
std::vector<TNameLookupResult> NodeStatusLookup(std::uint32_t ip, const TNetBiosTiming& timing,
                                                int cancelFd)
{
    if (!Unicastable(ip))
        return {};
    const TSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_in target = NameServiceAddress(ip);
    // Connected, so only the node asked answers and its refusal ends the wait.
    if (socket.Fd < 0 || connect(socket.Fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return {};
    const std::uint16_t id = NewTransactionId();
    QString name;
    const bool answered = AskNetBios(socket, {target}, BuildNodeStatusRequest(id), timing, cancelFd,
        [&](std::span<const std::uint8_t> packet) {
            const auto names = ParseNodeStatusResponse(packet, id);
            if (names)
                name = WorkstationName(*names);
            // Any parsed answer ends the wait, even one whose name comes out empty.
            return names.has_value();
        });
    if (!answered || name.isEmpty())
        return {};
    return {TNameLookupResult {name, {ip}}};
}

// The socket is not connected, so the first matching answer from any host is taken. SO_BROADCAST
// is needed for sendto to a broadcast address.
std::vector<TNameLookupResult> NameQueryLookup(const QString& text, const TNetBiosName& name,
                                               const std::vector<std::uint32_t>& broadcasts,
                                               const TNetBiosTiming& timing, int cancelFd)
{
    const TSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    if (socket.Fd < 0 || setsockopt(socket.Fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return {};
    std::vector<sockaddr_in> targets;
    for (std::uint32_t broadcast : broadcasts)
        targets.push_back(NameServiceAddress(broadcast));
    const std::uint16_t id = NewTransactionId();
    std::vector<std::uint32_t> ips;
    const bool answered = AskNetBios(socket, targets, BuildNameQuery(id, name, true), timing, cancelFd,
        [&](std::span<const std::uint8_t> packet) {
            auto found = ParseNameQueryResponse(packet, id, name);
            if (found)
                ips = std::move(*found);
            return found.has_value();
        });
    if (!answered)
        return {};
    // The name as asked, as the Windows resolver gives it back.
    return {TNameLookupResult {text, ips}};
}

class LinuxNameQuery final : public INameQuery {
public:
    explicit LinuxNameQuery(std::shared_ptr<TLookupState> state) : FState(std::move(state)) {}
    // Ending on destruction stops the helper's NetBIOS wait once the query is dropped.
    ~LinuxNameQuery() override { End(); }

    // Blocks until results are in or the query is ended, then hands them out one by one and
    // returns false after the last. After End it returns false even with results left.
    bool Next(TNameLookupResult& result) override
    {
        std::unique_lock lock(FState->Mutex);
        FState->Changed.wait(lock, [this] { return FState->Done || FState->Ended; });
        if (FState->Ended || FState->NextResult >= FState->Results.size())
            return false;
        result = FState->Results[FState->NextResult++];
        return true;
    }

    // A second call does nothing. The write makes the eventfd readable, which the poll in
    // AskNetBios takes as cancellation; its result is not checked.
    void End() override
    {
        std::lock_guard guard(FState->Mutex);
        if (FState->Ended)
            return;
        FState->Ended = true;
        FState->Changed.notify_all();
        if (FState->CancelFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(FState->CancelFd, &one, sizeof one);
        }
    }

private:
    std::shared_ptr<TLookupState> FState;
};

} // namespace

LinuxNameLookup::LinuxNameLookup(TBroadcastTargets targets, TNetBiosTiming timing)
    : FTargets(std::move(targets)), FTiming(timing)
{
}

// Returns nullptr for text that cannot be looked up, or when no eventfd or thread can be had.
// Otherwise it returns the query that the detached thread fills. The thread captures copies and
// the shared state, never this object.
std::shared_ptr<INameQuery> LinuxNameLookup::Begin(TLookupKind kind, const QString& text)
{
    auto state = std::make_shared<TLookupState>();
    if (state->CancelFd < 0)
        return nullptr;
    const TNetBiosTiming timing = FTiming;
    try {
        if (kind == TLookupKind::AddressToName) {
            in_addr address {};
            // Only dotted IPv4 text that inet_pton accepts can be looked up.
            if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
                return nullptr;
            std::thread([state, address, timing] {
                std::vector<TNameLookupResult> results = ReverseLookup(address);
                if (results.empty() && !state->IsEnded())
                    results = NodeStatusLookup(ntohl(address.s_addr), timing, state->CancelFd);
                Finish(*state, std::move(results));
            }).detach();
        } else {
            const QByteArray name = text.toUtf8();
            // Empty, too long or with an embedded NUL: no query the resolver could take.
            if (name.isEmpty() || name.size() > kMaxNameLength || name.contains('\0'))
                return nullptr;
            const std::optional<TNetBiosName> netBiosName = MakeNetBiosName(text, kWorkstationSuffix);
            std::vector<std::uint32_t> broadcasts;
            // The broadcast targets are read here on the calling thread. Without a NetBIOS name or
            // a target source, the thread tries the system resolver only.
            if (netBiosName && FTargets)
                broadcasts = FTargets();
            std::thread([state, name, text, netBiosName, broadcasts, timing] {
                std::vector<TNameLookupResult> results = ForwardLookup(name);
                if (results.empty() && netBiosName && !broadcasts.empty() && !state->IsEnded())
                    results = NameQueryLookup(text, *netBiosName, broadcasts, timing, state->CancelFd);
                Finish(*state, std::move(results));
            }).detach();
        }
    } catch (const std::system_error&) {
        // No thread to be had: the lookup cannot begin.
        return nullptr;
    }
    return std::make_shared<LinuxNameQuery>(std::move(state));
}

INameLookup& LinuxNameLookup::Instance()
{
    // A function-local static, built once on first use; C++ makes that first construction
    // thread-safe.
    static LinuxNameLookup lookup;
    return lookup;
}
