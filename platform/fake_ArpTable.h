#pragma once
// An ARP table fed from a plain list, for tests; counts its reads and can be made to fail.
#include "platform/ArpTable.h"

class FakeArpTable final : public IArpTable {
public:
    int Read(std::vector<TArpRow>& rows) override;

    // Address in host order; a six-byte hardware address.
    void AddRow(std::uint32_t hostIp, std::vector<std::uint8_t> physAddr, std::uint32_t type = ARP_ROW_DYNAMIC);
    void RemoveRow(std::uint32_t hostIp);

    std::vector<TArpRow> Rows;
    int Error = 0;
    int ReadCount = 0;
};
