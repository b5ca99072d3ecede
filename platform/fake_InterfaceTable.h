#pragma once
// An interface table fed from plain lists, for tests: what the lists hold is what each
// read returns, and each table can be made to fail.
#include "platform/InterfaceTable.h"


class FakeInterfaceTable final : public IInterfaceTable {
public:
    struct TAdapter {
        TInterfaceEntry Entry;
        TInterfaceRow Row;
        int RowError = 0; // the row read fails with this
    };

    int ReadInterfaces(std::vector<TInterfaceEntry>& entries) override;
    int ReadAddresses(std::vector<TAddressRow>& rows) override;
    int ReadRow(std::uint32_t index, TInterfaceRow& row) override;

    // Adds an adapter (its row's description defaults to its name); returns its index.
    std::uint32_t AddAdapter(const QString& name, std::uint32_t type = IF_TYPE_ETHERNET_CSMACD,
                             std::uint32_t operStatus = IF_OPER_STATUS_OPERATIONAL);
    // Address and mask in host order.
    void AddAddress(std::uint32_t index, std::uint32_t hostIp, std::uint32_t hostMask);
    void RemoveAdapter(const QString& name);

    std::vector<TAdapter> Adapters; // in interface-table order
    std::vector<TAddressRow> Addresses; // network order, as the platform gives them
    int InterfacesError = 0;
    int AddressesError = 0;
    int ReadCount = 0; // reads of the interface list

private:
    std::uint32_t FNextIndex = 1;
};
