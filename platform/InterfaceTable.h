#pragma once
// The machine's network adapters and their IPv4 addresses, read as three tables: the
// interface list (index and device name per adapter), one detail row per adapter, and the
// address table. Each read is a fresh snapshot; nothing is cached here.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Interface types as the adapter list shows them.
constexpr std::uint32_t IF_TYPE_OTHER = 1;
constexpr std::uint32_t IF_TYPE_ETHERNET_CSMACD = 6;
constexpr std::uint32_t IF_TYPE_ISO88025_TOKENRING = 9;
constexpr std::uint32_t IF_TYPE_FDDI = 15;
constexpr std::uint32_t IF_TYPE_PPP = 23;
constexpr std::uint32_t IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr std::uint32_t IF_TYPE_SLIP = 28;

// Operational states, 0 to 5.
constexpr std::uint32_t IF_OPER_STATUS_NON_OPERATIONAL = 0;
constexpr std::uint32_t IF_OPER_STATUS_UNREACHABLE = 1;
constexpr std::uint32_t IF_OPER_STATUS_DISCONNECTED = 2;
constexpr std::uint32_t IF_OPER_STATUS_CONNECTING = 3;
constexpr std::uint32_t IF_OPER_STATUS_CONNECTED = 4;
constexpr std::uint32_t IF_OPER_STATUS_OPERATIONAL = 5;

struct TInterfaceEntry {
    std::uint32_t Index = 0; // the kernel's interface index
    QString Name;            // device name
};

struct TInterfaceRow {
    QString Description;
    std::uint32_t Type = IF_TYPE_OTHER;
    std::uint64_t Speed = 0; // bit/s; 0 when the link does not say
    std::array<std::uint8_t, 6> PhysAddr {}; // first six bytes, zero-padded
    std::uint32_t OperStatus = IF_OPER_STATUS_NON_OPERATIONAL;
};

struct TAddressRow {
    std::uint32_t Addr = 0; // network order
    std::uint32_t Index = 0; // interface index of the adapter holding it
    std::uint32_t Mask = 0; // network order
};

class IInterfaceTable {
public:
    virtual ~IInterfaceTable() = default;
    // Each returns 0 on success or an error number; on failure the output is empty.
    virtual int ReadInterfaces(std::vector<TInterfaceEntry>& entries) = 0;
    virtual int ReadAddresses(std::vector<TAddressRow>& rows) = 0;
    // The row of one adapter. An adapter that vanished since the interface list was read
    // gives an error and leaves row as it was.
    virtual int ReadRow(std::uint32_t index, TInterfaceRow& row) = 0;
};
