#pragma once
// The interface and address tables of Linux: the links and IPv4 addresses that getifaddrs
// lists, each link's details from its sysfs folder (type, speed, operstate, address,
// flags, carrier).
#include "platform/InterfaceTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One getifaddrs entry, as far as the tables need it.
struct TIfAddrsEntry {
    std::string Name;
    bool IsLink = false; // a link entry (AF_PACKET) rather than an IPv4 address (AF_INET)
    std::uint32_t IfIndex = 0; // links only
    std::uint32_t Flags = 0; // live IFF_* flags
    std::uint32_t Addr = 0; // network order, addresses only
    std::uint32_t Mask = 0; // network order, addresses only
};

// Takes a snapshot of the machine's links and IPv4 addresses; 0 or an errno value.
using TIfAddrsSource = std::function<int(std::vector<TIfAddrsEntry>& entries)>;
int ReadSystemIfAddrs(std::vector<TIfAddrsEntry>& entries);

// The links and IPv4 addresses as a snapshot and the kernel's notices since then tell them.
struct TNoticedLink {
    std::uint32_t Index = 0;
    std::string Name;
    std::uint32_t Flags = 0; // live IFF_* flags
};
struct TNoticedTables {
    std::vector<TNoticedLink> Links; // ascending index
    std::vector<TAddressRow> Addresses;
};

// Applies the notices in one datagram of an rtnetlink socket (links and IPv4 addresses
// added, changed or deleted) to Tables; the index of every link a notice named goes to
// Changed. Never reads outside the datagram, whatever the lengths inside it say.
void ApplyInterfaceNotices(const std::uint8_t* data, std::size_t size, TNoticedTables& tables,
                           std::vector<std::uint32_t>& changed);

class LinuxInterfaceTable final : public IInterfaceTable {
public:
    // The tables of the calling thread's namespace, kept up to date by the kernel's notices
    // of links and IPv4 addresses: after the first read, a read costs what changed since the
    // last one (a machine where containers come and go has hundreds of links), not what
    // exists. Where the notices cannot be had or some were lost, a read takes a whole
    // snapshot, as the other constructor's do.
    LinuxInterfaceTable();
    // Every read takes a whole snapshot from Source and reads the rows from SysfsRoot again.
    explicit LinuxInterfaceTable(std::string sysfsRoot, TIfAddrsSource source = ReadSystemIfAddrs);

    // Links in ascending index order.
    int ReadInterfaces(std::vector<TInterfaceEntry>& entries) override;
    // IPv4 addresses in the order getifaddrs lists them, later ones behind.
    int ReadAddresses(std::vector<TAddressRow>& rows) override;
    // Looks the index up in the last interface list read.
    int ReadRow(std::uint32_t index, TInterfaceRow& row) override;

    // Whole snapshots taken so far, for tests and measurements.
    int Snapshots() const { return FSnapshots; }

private:
    // The kernel's notices of links and IPv4 addresses, unread.
    struct TNoticeFeed {
        int Fd = -1;
        TNoticeFeed() = default;
        TNoticeFeed(TNoticeFeed&& other) noexcept;
        TNoticeFeed& operator=(TNoticeFeed&&) = delete;
        ~TNoticeFeed();
    };

    // Brings the links and addresses up to date; 0 or the snapshot's errno value.
    int Update();
    int TakeSnapshot();
    // Applies the notices that came since the last read; false when some were lost.
    bool ApplyNotices();

    std::string FRoot;
    TIfAddrsSource FSource;
    TNoticeFeed FFeed;
    bool FCurrent = false; // the state below follows the notices since a snapshot
    int FSnapshots = 0;
    TNoticedTables FTables;
    // Rows read since their link last changed; kept only while notices are followed.
    std::unordered_map<std::uint32_t, TInterfaceRow> FRows;
    std::vector<std::uint8_t> FBuffer;
};

// The pieces of a sysfs link folder, as pure functions of the file texts.

// "aa:bb:cc:dd:ee:ff" (any number of hex pairs, at most 32) to bytes; nullopt when the
// text is not such a list.
std::optional<std::vector<std::uint8_t>> ParseHardwareAddress(std::string_view text);
// A decimal, or hexadecimal with "0x", integer with blanks and a line end around it;
// a leading "-" is allowed for decimals.
std::optional<long long> ParseSysfsInteger(std::string_view text);
// ARPHRD_* to the interface type the adapter list shows.
std::uint32_t InterfaceTypeOfHardware(long long arpHardwareType);
// The speed file (Mb/s) to bit/s; -1, unreadable or nonsense gives 0.
std::uint64_t LinkSpeedOfText(std::optional<std::string_view> text);
// operstate text plus IFF_UP / IFF_RUNNING to the operational status 0..5.
std::uint32_t OperStatusOfLink(std::string_view operstate, bool adminUp, bool running);
