/*
 * Serves tests a list of ARP rows, counting each read and failing with Error when that is nonzero.
 * AddRow and RemoveRow take host-order addresses, byte-swapped to match the stored rows, and every
 * added row gets device eth0.
 */
#include "platform/fake_ArpTable.h"

int FakeArpTable::Read(std::vector<TArpRow>& rows)
{
    ++ReadCount;
    // Cleared first, so a failed read leaves rows empty.
    rows.clear();
    if (Error != 0)
        return Error;
    rows = Rows;
    return 0;
}

void FakeArpTable::AddRow(std::uint32_t hostIp, std::vector<std::uint8_t> physAddr, std::uint32_t type)
{
    TArpRow row;
    row.Addr = __builtin_bswap32(hostIp);
    row.PhysAddr = std::move(physAddr);
    row.Type = type;
    row.Device = QStringLiteral("eth0");
    Rows.push_back(std::move(row));
}

void FakeArpTable::RemoveRow(std::uint32_t hostIp)
{
    std::erase_if(Rows, [&](const TArpRow& row) { return row.Addr == __builtin_bswap32(hostIp); });
}
