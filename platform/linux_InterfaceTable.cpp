/*
 * Builds the Linux interface and address tables from a getifaddrs snapshot, then keeps them
 * current by applying rtnetlink link and IPv4 address notices, so later reads need no new
 * snapshot. Update decides which path runs: when FCurrent holds and ApplyNotices drained the
 * socket without loss, the tables stand; otherwise TakeSnapshot rebuilds them. ReadRow reads each
 * link's sysfs folder through small pure parsers and caches the row in FRows until a notice names
 * that link. The default constructor opens the notice socket; the other leaves it closed, so
 * FCurrent stays false and every read snapshots again.
 */
#include "platform/linux_InterfaceTable.h"

#include "platform/linux_FileText.h"
#include "platform/linux_InterfaceChanges.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <utility>
#include <net/if.h>
#include <netinet/in.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Drops spaces, tabs and line ends from both ends, since sysfs files end in a newline.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Value of one hex digit in either case, or -1. ParseSysfsInteger also uses it for decimal digits
// and rejects any value at or above its base.
int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// A longer list fails as a whole rather than being cut short.
constexpr std::size_t kMaxHardwareAddress = 32;

// ARPHRD_* numbers the adapter list tells apart.
constexpr long long kArpHrdEther = 1;
constexpr long long kArpHrdSlip = 256;
constexpr long long kArpHrdPpp = 512;
constexpr long long kArpHrdLoopback = 772;
constexpr long long kArpHrdFddi = 774;
constexpr long long kArpHrdIeee802Tr = 800;

// The whole text of one file in a link's sysfs folder, or nullopt on any nonzero result of
// ReadWholeFile. ReadRow takes a missing type file as the link being gone.
std::optional<std::string> ReadLinkFile(const std::string& folder, const char* name)
{
    std::string text;
    if (ReadWholeFile(folder + "/" + name, text) != 0)
        return std::nullopt;
    return text;
}

} // namespace

// Walks pairs: each step needs two hex digits, then either the end or a colon with another pair
// behind it. Blank text gives an empty list, not nullopt. Example: "0a:1B" gives {0x0a, 0x1b};
// "0a:" fails because fewer than two characters follow the colon; "0a-1b" fails at the dash.
std::optional<std::vector<std::uint8_t>> ParseHardwareAddress(std::string_view text)
{
    text = Trim(text);
    std::vector<std::uint8_t> bytes;
    if (text.empty())
        return bytes;
    for (;;) {
        // With 32 bytes taken, a 33rd pair is refused here, before it is pushed.
        if (text.size() < 2 || bytes.size() == kMaxHardwareAddress)
            return std::nullopt;
        const int high = HexDigit(text[0]);
        const int low = HexDigit(text[1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        text.remove_prefix(2);
        if (text.empty())
            return bytes;
        if (text.front() != ':')
            return std::nullopt;
        text.remove_prefix(1);
    }
}

// The 0x prefix needs at least one digit after it, so "0x" alone takes the decimal path and fails
// at the 'x'. A minus is taken only for decimals, so "-0x10" fails. Example: "0x1003\n" gives
// 4099; "-1" gives -1.
std::optional<long long> ParseSysfsInteger(std::string_view text)
{
    text = Trim(text);
    bool negative = false;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (char ch : text) {
        const int digit = HexDigit(ch);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        // Refuses the digit when value * base + digit would pass LLONG_MAX, so overlong numbers
        // give nullopt instead of wrapping. "-9223372036854775808" fails here too, because its
        // magnitude is checked before the sign is applied.
        if (value > (LLONG_MAX - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return negative ? -value : value;
}

// Any other number, negative ones included, maps to IF_TYPE_OTHER.
std::uint32_t InterfaceTypeOfHardware(long long arpHardwareType)
{
    switch (arpHardwareType) {
    case kArpHrdEther: return IF_TYPE_ETHERNET_CSMACD;
    case kArpHrdLoopback: return IF_TYPE_SOFTWARE_LOOPBACK;
    case kArpHrdPpp: return IF_TYPE_PPP;
    case kArpHrdSlip: return IF_TYPE_SLIP;
    case kArpHrdIeee802Tr: return IF_TYPE_ISO88025_TOKENRING;
    case kArpHrdFddi: return IF_TYPE_FDDI;
    default: return IF_TYPE_OTHER;
    }
}

// Example: "1000\n" gives 1000000000. Zero, negative and unparsable text give 0, as does a missing
// file.
std::uint64_t LinkSpeedOfText(std::optional<std::string_view> text)
{
    if (!text)
        return 0;
    const std::optional<long long> megabits = ParseSysfsInteger(*text);
    // Beyond this the bit rate would not fit 64 bits: no real link, so treat as unknown.
    constexpr long long kMaxMegabits = static_cast<long long>(UINT64_MAX / 1000000u);
    if (!megabits || *megabits <= 0 || *megabits > kMaxMegabits)
        return 0;
    return static_cast<std::uint64_t>(*megabits) * 1000000u;
}

// Checks run in order, so an administratively down link is non-operational whatever operstate
// says. Example: ("up\n", true, false) gives operational, because operstate decides before running
// is looked at. ("unknown", true, true) also gives operational.
std::uint32_t OperStatusOfLink(std::string_view operstate, bool adminUp, bool running)
{
    operstate = Trim(operstate);
    if (!adminUp || operstate == "notpresent")
        return IF_OPER_STATUS_NON_OPERATIONAL;
    if (operstate == "up")
        return IF_OPER_STATUS_OPERATIONAL;
    if (operstate == "dormant")
        return IF_OPER_STATUS_CONNECTING;
    if (operstate == "down" || operstate == "lowerlayerdown")
        return IF_OPER_STATUS_DISCONNECTED;
    if (operstate == "testing")
        return IF_OPER_STATUS_UNREACHABLE;
    // "unknown": links that keep no state (loopback, tunnels) go by their flags.
    return running ? IF_OPER_STATUS_OPERATIONAL : IF_OPER_STATUS_DISCONNECTED;
}

// Link entries come from AF_PACKET items or items without an address; IPv4 entries come from
// AF_INET items; every other family, IPv6 among them, is dropped. On failure, entries stay empty
// and errno is returned, or EIO when errno is 0.
int ReadSystemIfAddrs(std::vector<TIfAddrsEntry>& entries)
{
    entries.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return errno != 0 ? errno : EIO;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_name == nullptr)
            continue;
        TIfAddrsEntry entry;
        entry.Name = item->ifa_name;
        entry.Flags = item->ifa_flags;
        if (item->ifa_addr == nullptr) {
            // A link without a link-layer address (tun, ppp, WireGuard, ...): getifaddrs
            // gives its entry no address at all, and so no index either.
            entry.IsLink = true;
            // An index of 0 means the name no longer resolves, so the entry is dropped.
            entry.IfIndex = ::if_nametoindex(item->ifa_name);
            if (entry.IfIndex == 0)
                continue;
        } else if (item->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
            entry.IsLink = true;
            entry.IfIndex = static_cast<std::uint32_t>(link->sll_ifindex);
        } else if (item->ifa_addr->sa_family == AF_INET) {
            // Addr and Mask keep the network byte order getifaddrs gives. An address without an
            // IPv4 netmask keeps Mask 0.
            entry.Addr = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
            if (item->ifa_netmask != nullptr && item->ifa_netmask->sa_family == AF_INET)
                entry.Mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
        } else {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return 0;
}

// Takes the descriptor and leaves -1 behind, so only the new owner closes it.
LinuxInterfaceTable::TNoticeFeed::TNoticeFeed(TNoticeFeed&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}

LinuxInterfaceTable::TNoticeFeed::~TNoticeFeed()
{
    if (Fd >= 0)
        ::close(Fd);
}

// Delegates for the sysfs root and the getifaddrs source, then opens the notice socket. Any
// failure returns early with FFeed.Fd at -1, which leaves the table snapshotting on every read.
LinuxInterfaceTable::LinuxInterfaceTable() : LinuxInterfaceTable("/sys/class/net", ReadSystemIfAddrs)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    // Read only at a refresh: room for the notices of a few thousand links coming and going
    // meanwhile. Should it overflow all the same, the next read takes a snapshot.
    const int room = 8 << 20;
    // SO_RCVBUFFORCE can pass the system limit but needs privilege. Without it SO_RCVBUF is tried,
    // which the kernel caps; a failure of both is ignored.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    FFeed.Fd = fd;
    // Holds one datagram. ApplyNotices treats a longer one, seen through MSG_TRUNC, as lost
    // notices.
    FBuffer.resize(65536);
}

LinuxInterfaceTable::LinuxInterfaceTable(std::string sysfsRoot, TIfAddrsSource source)
    : FRoot(std::move(sysfsRoot)), FSource(std::move(source))
{
}

// Returns 0 without a snapshot only when the tables already follow the notices and draining them
// lost none; otherwise it returns the result of a new snapshot.
int LinuxInterfaceTable::Update()
{
    if (FCurrent && ApplyNotices())
        return 0;
    return TakeSnapshot();
}

// FCurrent goes false first, so a failing source leaves the table stale and the next Update
// snapshots again.
int LinuxInterfaceTable::TakeSnapshot()
{
    FCurrent = false;
    FRows.clear();
    FTables.Links.clear();
    FTables.Addresses.clear();
    // What came before the snapshot is in it; what comes after is applied at the next read.
    if (FFeed.Fd >= 0)
        ApplyNotices();
    // The drain only served to empty the socket. Whatever it put in the tables is thrown away,
    // because the snapshot taken after it already shows those changes.
    FTables.Links.clear();
    FTables.Addresses.clear();
    FRows.clear();
    // Counted even when the source then fails.
    ++FSnapshots;
    std::vector<TIfAddrsEntry> snapshot;
    if (const int error = FSource(snapshot); error != 0)
        return error;
    // A second link entry with an index already taken is skipped, so the first name and flags
    // stand.
    for (const TIfAddrsEntry& item : snapshot)
        if (item.IsLink && std::none_of(FTables.Links.begin(), FTables.Links.end(), [&](const TNoticedLink& link) { return link.Index == item.IfIndex; }))
            FTables.Links.push_back({item.IfIndex, item.Name, item.Flags});
    // Sorted by index, the order that ReadRow and the notice code search with lower_bound.
    std::sort(FTables.Links.begin(), FTables.Links.end(), [](const TNoticedLink& a, const TNoticedLink& b) { return a.Index < b.Index; });
    // Index of the link entry with that exact name, or 0 when none has it.
    const auto indexOfName = [&](std::string_view name) -> std::uint32_t {
        for (const TIfAddrsEntry& item : snapshot)
            if (item.IsLink && item.Name == name)
                return item.IfIndex;
        return 0;
    };
    for (const TIfAddrsEntry& item : snapshot) {
        if (item.IsLink)
            continue;
        // An address with a label ("eth0:1") belongs to the link named before the colon.
        std::uint32_t index = indexOfName(item.Name);
        // Example: "eth0:1" misses, so "eth0" is tried. A name without ':' makes find return npos,
        // and substr then keeps the whole name, which misses again. An address that matches
        // neither way keeps index 0.
        if (index == 0)
            index = indexOfName(std::string_view(item.Name).substr(0, item.Name.find(':')));
        FTables.Addresses.push_back({item.Addr, index, item.Mask});
    }
    // Only a table with a notice socket counts as current; without one every Update snapshots
    // again.
    FCurrent = FFeed.Fd >= 0;
    return 0;
}

// Drains the non-blocking socket until a read fails with something other than EINTR or ENOBUFS,
// such as EAGAIN. Each datagram, applied or lost, moves on to the next, so the socket ends up
// empty. whole turns false when the kernel dropped notices (ENOBUFS) or a datagram was too long,
// and Update then snapshots.
bool LinuxInterfaceTable::ApplyNotices()
{
    bool whole = true;
    for (;;) {
        sockaddr_nl sender {};
        socklen_t senderSize = sizeof sender;
        const ssize_t got = ::recvfrom(FFeed.Fd, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT | MSG_TRUNC,
            reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) {
                whole = false; // notices were lost: only a snapshot tells what is there now
                continue;
            }
            return whole; // EAGAIN: all read
        }
        // Only datagrams from the kernel, port id 0, count; any other sender is skipped.
        if (sender.nl_pid != 0)
            continue;
        // With MSG_TRUNC, got is the datagram's full length, so a value above the buffer size
        // means its tail was cut off.
        if (static_cast<std::size_t>(got) > FBuffer.size()) {
            whole = false;
            continue;
        }
        std::vector<std::uint32_t> changed;
        ApplyInterfaceNotices(FBuffer.data(), static_cast<std::size_t>(got), FTables, changed);
        // The cached rows of every link a notice named are dropped, so ReadRow reads their sysfs
        // folders again.
        for (std::uint32_t index : changed)
            FRows.erase(index);
    }
}

namespace {

// Applies one netlink message. Link notices add, update or remove a TNoticedLink and keep Links
// sorted. Address notices add or remove one IPv4 row. Other types, and messages too short for
// their fixed header, change nothing.
void ApplyInterfaceNotice(const std::uint8_t* message, std::size_t length, std::uint16_t type, TNoticedTables& tables,
                          std::vector<std::uint32_t>& changed)
{
    std::vector<TNoticedLink>& links = tables.Links;
    std::vector<TAddressRow>& addresses = tables.Addresses;
    // The attributes behind a fixed header of Fixed bytes, as (type, payload, payload size).
    const auto forEachAttribute = [&](std::size_t fixed, const auto& take) {
        // Each attribute is copied out before use. A length below the rtattr header or beyond the
        // message ends the walk. The step is rounded up to 4 bytes, and NLA_TYPE_MASK strips the
        // flag bits from the type.
        std::size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(fixed);
        while (at < length && length - at >= sizeof(rtattr)) {
            rtattr attribute;
            std::memcpy(&attribute, message + at, sizeof attribute);
            if (attribute.rta_len < sizeof attribute || attribute.rta_len > length - at)
                return;
            take(attribute.rta_type & NLA_TYPE_MASK, message + at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
            at += RTA_ALIGN(attribute.rta_len);
        }
    };
    const auto linkAt = [&](std::uint32_t index) {
        // First link whose index is not below the given one: the insertion point that keeps Links
        // ascending.
        return std::lower_bound(links.begin(), links.end(), index, [](const TNoticedLink& link, std::uint32_t i) { return link.Index < i; });
    };
    if (type == RTM_NEWLINK || type == RTM_DELLINK) {
        if (length < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        ifinfomsg info;
        std::memcpy(&info, message + NLMSG_HDRLEN, sizeof info);
        const auto index = static_cast<std::uint32_t>(info.ifi_index);
        // Every link notice marks its index, also for a link not yet known, so no cached row
        // outlives a change.
        changed.push_back(index);
        auto link = linkAt(index);
        const bool known = link != links.end() && link->Index == index;
        if (type == RTM_DELLINK) {
            if (known)
                links.erase(link);
            // Deleting a link also drops every address row carrying its index.
            std::erase_if(addresses, [&](const TAddressRow& row) { return row.Index == index; });
            return;
        }
        std::string name;
        forEachAttribute(sizeof(ifinfomsg), [&](unsigned kind, const std::uint8_t* data, std::size_t size) {
            if (kind == IFLA_IFNAME)
                name.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
        });
        // A link first seen in a notice goes in at its sorted place. A notice without a name keeps
        // the old one.
        if (!known)
            link = links.insert(link, TNoticedLink {index, name, 0});
        if (!name.empty())
            link->Name = name;
        link->Flags = info.ifi_flags;
        return;
    }
    if (type == RTM_NEWADDR || type == RTM_DELADDR) {
        if (length < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        ifaddrmsg info;
        std::memcpy(&info, message + NLMSG_HDRLEN, sizeof info);
        // Only IPv4 addresses are kept; other families are ignored.
        if (info.ifa_family != AF_INET)
            return;
        // The local address where there is one (a point-to-point link's IFA_ADDRESS is its
        // peer), as getifaddrs takes it.
        std::uint32_t local = 0, address = 0;
        bool hasLocal = false, hasAddress = false;
        forEachAttribute(sizeof(ifaddrmsg), [&](unsigned kind, const std::uint8_t* data, std::size_t size) {
            if (size < 4)
                return;
            if (kind == IFA_LOCAL) {
                std::memcpy(&local, data, 4);
                hasLocal = true;
            } else if (kind == IFA_ADDRESS) {
                std::memcpy(&address, data, 4);
                hasAddress = true;
            }
        });
        if (!hasLocal && !hasAddress)
            return;
        // Prefix 24 gives ~0u << 8 = 0xFFFFFF00, stored through htonl to match the network-order
        // masks from getifaddrs. Prefix 0 is handled apart because shifting a 32-bit value by 32
        // is undefined; a prefix above 32 is clamped.
        const TAddressRow row {hasLocal ? local : address, info.ifa_index,
            info.ifa_prefixlen == 0 ? 0u : htonl(~0u << (32 - std::min<unsigned>(info.ifa_prefixlen, 32)))};
        // Rows match on index, address and mask together. A repeated notice adds no duplicate, and
        // a delete removes only an exact match.
        const auto same = [&](const TAddressRow& r) { return r.Index == row.Index && r.Addr == row.Addr && r.Mask == row.Mask; };
        if (type == RTM_DELADDR)
            std::erase_if(addresses, same);
        else if (std::none_of(addresses.begin(), addresses.end(), same))
            addresses.push_back(row);
    }
}

} // namespace

void ApplyInterfaceNotices(const std::uint8_t* data, std::size_t size, TNoticedTables& tables,
                           std::vector<std::uint32_t>& changed)
{
    // Messages are applied in datagram order, so a later notice about the same link or address
    // overrides an earlier one.
    ForEachNetlinkMessage(data, size, [&](const std::uint8_t* message, std::size_t length, std::uint16_t type) {
        ApplyInterfaceNotice(message, length, type, tables, changed);
    });
}

// On error, entries stay empty. Only index and name are given here; the details wait for ReadRow.
int LinuxInterfaceTable::ReadInterfaces(std::vector<TInterfaceEntry>& entries)
{
    entries.clear();
    if (const int error = Update(); error != 0)
        return error;
    entries.reserve(FTables.Links.size());
    for (const TNoticedLink& link : FTables.Links)
        entries.push_back({link.Index, QString::fromStdString(link.Name)});
    return 0;
}

int LinuxInterfaceTable::ReadAddresses(std::vector<TAddressRow>& rows)
{
    rows.clear();
    if (const int error = Update(); error != 0)
        return error;
    // A copy, so later notices never change what the caller holds.
    rows = FTables.Addresses;
    return 0;
}

// Does not call Update: it searches the tables as the last read left them and returns ENODEV for
// an index they lack. When current, a cached row answers. Otherwise the sysfs files are read: a
// missing type file ends it, and other missing files leave speed 0, an all-zero address and a
// status from the flags.
int LinuxInterfaceTable::ReadRow(std::uint32_t index, TInterfaceRow& row)
{
    const auto link = std::lower_bound(FTables.Links.begin(), FTables.Links.end(), index,
        [](const TNoticedLink& item, std::uint32_t i) { return item.Index < i; });
    if (link == FTables.Links.end() || link->Index != index)
        return ENODEV;
    // A link the kernel said nothing of since its row was read is as it was.
    if (FCurrent) {
        if (const auto kept = FRows.find(index); kept != FRows.end()) {
            row = kept->second;
            return 0;
        }
    }
    const std::string folder = FRoot + "/" + link->Name;
    const std::optional<std::string> type = ReadLinkFile(folder, "type");
    if (!type)
        return ENODEV; // gone since the list was read

    row.Description = QString::fromStdString(link->Name);
    const std::optional<long long> hardwareType = ParseSysfsInteger(*type);
    row.Type = hardwareType ? InterfaceTypeOfHardware(*hardwareType) : IF_TYPE_OTHER;

    const std::optional<std::string> speed = ReadLinkFile(folder, "speed");
    row.Speed = speed ? LinkSpeedOfText(std::string_view(*speed)) : 0;

    row.PhysAddr = {};
    if (const std::optional<std::string> address = ReadLinkFile(folder, "address")) {
        if (const auto bytes = ParseHardwareAddress(*address))
            std::copy_n(bytes->begin(), std::min<std::size_t>(bytes->size(), row.PhysAddr.size()), row.PhysAddr.begin());
    }

    // sysfs flags hold the administrative state; whether the link runs comes from the live
    // flags of the snapshot or the carrier file (sysfs flags never carry IFF_RUNNING).
    std::uint32_t flags = link->Flags;
    // Only the IFF_UP bit comes from the sysfs flags file; every other bit stays as the notices or
    // the snapshot gave it. Example: live 0x1043 and sysfs 0x1002 give 0x1042.
    if (const std::optional<std::string> text = ReadLinkFile(folder, "flags"))
        if (const auto value = ParseSysfsInteger(*text))
            flags = (flags & ~static_cast<std::uint32_t>(IFF_UP)) | (static_cast<std::uint32_t>(*value) & IFF_UP);
    bool running = (link->Flags & IFF_RUNNING) != 0;
    if (const std::optional<std::string> carrier = ReadLinkFile(folder, "carrier"))
        running = running || ParseSysfsInteger(*carrier).value_or(0) == 1;
    const std::optional<std::string> operstate = ReadLinkFile(folder, "operstate");
    // A missing operstate counts as "unknown", so the flags decide.
    row.OperStatus = OperStatusOfLink(operstate ? std::string_view(*operstate) : std::string_view("unknown"),
                                      (flags & IFF_UP) != 0, running);
    // Cached only while notices are followed, since only they remove stale entries from FRows.
    if (FCurrent)
        FRows[index] = row;
    return 0;
}
