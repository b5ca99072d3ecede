#pragma once
// The machine's IPv4 neighbour (ARP) table, read in one pass.
#include <QString>

#include <cstdint>
#include <vector>

// Row types as the MAC cache knows them.
constexpr std::uint32_t ARP_ROW_OTHER = 1;
constexpr std::uint32_t ARP_ROW_INVALID = 2; // incomplete or failed: no usable address
constexpr std::uint32_t ARP_ROW_DYNAMIC = 3;
constexpr std::uint32_t ARP_ROW_STATIC = 4;

struct TArpRow {
    std::uint32_t Addr = 0; // network order
    std::vector<std::uint8_t> PhysAddr; // as long as the table states, possibly not six bytes
    std::uint32_t Type = ARP_ROW_OTHER;
    QString Device;
};

class IArpTable {
public:
    virtual ~IArpTable() = default;
    // 0 on success (an empty table included) or an error number; on failure rows is empty.
    virtual int Read(std::vector<TArpRow>& rows) = 0;
};
