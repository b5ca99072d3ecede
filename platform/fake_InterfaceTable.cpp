/*
 * Answers the three interface reads from Adapters and Addresses, which tests fill directly or
 * through the Add and Remove helpers. ReadInterfaces lists adapter entries in vector order and
 * counts its calls; ReadAddresses copies the address rows; ReadRow finds an adapter by index. The
 * two list reads clear their output first, so a failure leaves it empty.
 */
#include "platform/fake_InterfaceTable.h"

#include <algorithm>

int FakeInterfaceTable::ReadInterfaces(std::vector<TInterfaceEntry>& entries)
{
    ++ReadCount;
    entries.clear();
    if (InterfacesError != 0)
        return InterfacesError;
    for (const TAdapter& adapter : Adapters)
        entries.push_back(adapter.Entry);
    return 0;
}

int FakeInterfaceTable::ReadAddresses(std::vector<TAddressRow>& rows)
{
    rows.clear();
    if (AddressesError != 0)
        return AddressesError;
    rows = Addresses;
    return 0;
}

int FakeInterfaceTable::ReadRow(std::uint32_t index, TInterfaceRow& row)
{
    for (const TAdapter& adapter : Adapters)
        if (adapter.Entry.Index == index) {
            if (adapter.RowError != 0)
                return adapter.RowError;
            row = adapter.Row;
            return 0;
        }
    return 2; // no such device
}

std::uint32_t FakeInterfaceTable::AddAdapter(const QString& name, std::uint32_t type, std::uint32_t operStatus)
{
    TAdapter adapter;
    // Indexes start at 1 and are never reused, not even after RemoveAdapter.
    adapter.Entry.Index = FNextIndex++;
    adapter.Entry.Name = name;
    adapter.Row.Description = name;
    adapter.Row.Type = type;
    adapter.Row.OperStatus = operStatus;
    // The last byte is the index's low byte, so hardware addresses differ only for indexes up to
    // 255.
    adapter.Row.PhysAddr = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(adapter.Entry.Index)};
    Adapters.push_back(adapter);
    return adapter.Entry.Index;
}

void FakeInterfaceTable::AddAddress(std::uint32_t index, std::uint32_t hostIp, std::uint32_t hostMask)
{
    // Address and mask are swapped from host order to the stored order; index is kept as given.
    Addresses.push_back({__builtin_bswap32(hostIp), index, __builtin_bswap32(hostMask)});
}

void FakeInterfaceTable::RemoveAdapter(const QString& name)
{
    // Only the first adapter with the name is removed, together with every address row of its
    // index.
    const auto gone = std::find_if(Adapters.begin(), Adapters.end(),
        [&](const TAdapter& adapter) { return adapter.Entry.Name == name; });
    if (gone == Adapters.end())
        return;
    const std::uint32_t index = gone->Entry.Index;
    Adapters.erase(gone);
    std::erase_if(Addresses, [&](const TAddressRow& row) { return row.Index == index; });
}
