#include "net/IntrfcesSvc.h"

#include "platform/InvalidOperation.h"

#include <QHash>

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace {

std::vector<TInterfaceEntry> GetInterfaceInfoTable(IInterfaceTable& table)
{
    std::vector<TInterfaceEntry> entries;
    if (table.ReadInterfaces(entries) != 0)
        throw EInvalidOperation("IP_INTERFACE_INFO FAILED");
    return entries;
}

std::vector<TAddressRow> GetIpAddressTable(IInterfaceTable& table)
{
    std::vector<TAddressRow> rows;
    if (table.ReadAddresses(rows) != 0)
        throw EInvalidOperation("IP_ADDR_TABLE FAILED");
    return rows;
}

TIfaceInfo BuildEntry(IInterfaceTable& table, const TInterfaceEntry& entry, const std::vector<const TAddressRow*>& addresses)
{
    TIfaceInfo info;
    info.DeviceName = entry.Name;
    info.IfIndex = entry.Index;
    // A row that cannot be read (the adapter went away meanwhile) leaves the defaults: the
    // device name as its name, type other, no speed or MAC, not operational.
    TInterfaceRow row;
    row.Description = entry.Name;
    table.ReadRow(entry.Index, row);
    info.Name = row.Description;
    info.IfType = row.Type;
    info.Speed = row.Speed;
    std::copy(row.PhysAddr.begin(), row.PhysAddr.end(), info.MAC.begin());
    info.OperStatus = row.OperStatus;
    for (const TAddressRow* address : addresses)
        info.Addresses.push_back({NetToHost(address->Addr), NetToHost(address->Mask)});
    return info;
}

} // namespace

TVestrelInterfaces::TVestrelInterfaces(IInterfaceTable& table)
    : FTable(table), Items(ReadList())
{
}

void TVestrelInterfaces::PublishBroadcasts()
{
    std::vector<IP4> broadcasts;
    for (const TIfaceInfo& item : Items) {
        if (!item.Selected)
            continue;
        for (const TIfaceAddress& address : item.Addresses) {
            // Loopback and point-to-point links (/31, /32) have no network to broadcast on.
            if (address.IP == 0 || address.IP >> 24 == 127 || (address.Mask | 1u) == 0xFFFFFFFFu)
                continue;
            const IP4 broadcast = address.IP | ~address.Mask;
            if (std::find(broadcasts.begin(), broadcasts.end(), broadcast) == broadcasts.end())
                broadcasts.push_back(broadcast);
        }
    }
    std::lock_guard guard(FBroadcastsLock);
    FBroadcasts = std::move(broadcasts);
}

std::vector<IP4> TVestrelInterfaces::SelectedBroadcasts() const
{
    std::lock_guard guard(FBroadcastsLock);
    return FBroadcasts;
}

TIfaceList TVestrelInterfaces::ReadList()
{
    const std::vector<TInterfaceEntry> entries = GetInterfaceInfoTable(FTable);
    const std::vector<TAddressRow> addresses = GetIpAddressTable(FTable);
    // Each adapter's rows in table order, found without a pass over the whole table per
    // adapter: a machine with containers has hundreds of links.
    std::unordered_map<std::uint32_t, std::vector<const TAddressRow*>> byIndex;
    for (const TAddressRow& address : addresses)
        byIndex[address.Index].push_back(&address);
    static const std::vector<const TAddressRow*> none;
    TIfaceList list;
    list.reserve(entries.size());
    for (const TInterfaceEntry& entry : entries) {
        const auto found = byIndex.find(entry.Index);
        list.push_back(BuildEntry(FTable, entry, found == byIndex.end() ? none : found->second));
    }
    return list;
}

void TVestrelInterfaces::Refresh()
{
    // Views follow whatever the list holds afterwards, a failed read's empty list too.
    struct TTellViews {
        const std::function<void()>& Call;
        ~TTellViews()
        {
            if (Call)
                Call();
        }
    } tellViews {OnRefreshed};

    // Emptied first: a failed read leaves no list, and the next good one reports all as new.
    const TIfaceList old = std::move(Items);
    Items.clear();
    // Selection follows the name: an adapter that goes (or a failed read) leaves it waiting.
    for (const TIfaceInfo& item : old)
        if (item.Selected && !FAbsentSelected.contains(item.Name, Qt::CaseInsensitive))
            FAbsentSelected << item.Name;
    PublishBroadcasts();
    Items = ReadList();

    TIfaceAdds adds;
    TIfaceUpds upds;
    TIfaceDels dels;
    dels.reserve(old.size());
    for (int i = 0; i < static_cast<int>(old.size()); ++i)
        dels.push_back({i, &old[i]});

    // Old adapters by name, each name's in old order, so duplicates pair in that order.
    QHash<QString, std::deque<int>> oldByName;
    for (int i = 0; i < static_cast<int>(old.size()); ++i)
        oldByName[old[static_cast<std::size_t>(i)].DeviceName].push_back(i);
    std::vector<bool> paired(old.size(), false);
    for (int i = 0; i < static_cast<int>(Items.size()); ++i) {
        const auto match = oldByName.find(Items[i].DeviceName);
        if (match != oldByName.end() && !match->empty()) {
            const int oldIndex = match->front();
            match->pop_front();
            paired[static_cast<std::size_t>(oldIndex)] = true;
            upds.push_back({i, oldIndex, &old[static_cast<std::size_t>(oldIndex)]});
            Items[i].Selected = old[static_cast<std::size_t>(oldIndex)].Selected;
        } else {
            adds.push_back(i);
        }
    }
    std::erase_if(dels, [&](const TIfaceDel& del) { return paired[static_cast<std::size_t>(del.OldIndex)]; });
    // A name still selected on an adapter that stayed is not waiting for one to come.
    const auto takeName = [&](const TIfaceInfo& item) {
        return FAbsentSelected.removeIf([&](const QString& name) { return item.Name.compare(name, Qt::CaseInsensitive) == 0; }) > 0;
    };
    for (const TIfaceInfo& item : Items)
        if (item.Selected)
            takeName(item);
    // A re-created tun or veth, or an adapter plugged in again: the first of the name.
    for (int i : adds)
        Items[i].Selected = takeName(Items[i]);
    PublishBroadcasts();
    if (OnChange)
        OnChange(adds, upds, dels);
}

void TVestrelInterfaces::SelectByName(const QString& name)
{
    bool found = false;
    for (int i = 0; i < Count(); ++i) {
        if (Items[static_cast<std::size_t>(i)].Name.compare(name, Qt::CaseInsensitive) == 0) {
            found = true;
            SetSelected(i, true);
        }
    }
    if (!found && !FAbsentSelected.contains(name, Qt::CaseInsensitive))
        FAbsentSelected << name;
}

void TVestrelInterfaces::DeselectAbsent(const QString& name)
{
    FAbsentSelected.removeIf([&](const QString& absent) { return absent.compare(name, Qt::CaseInsensitive) == 0; });
}

void TVestrelInterfaces::GetInterface(int index, TIfaceInfo& info) const
{
    info = Items.at(static_cast<std::size_t>(index));
}

bool TVestrelInterfaces::GetSelected(int index) const
{
    return Items.at(static_cast<std::size_t>(index)).Selected;
}

void TVestrelInterfaces::SetSelected(int index, bool value)
{
    TIfaceInfo& item = Items.at(static_cast<std::size_t>(index));
    if (item.Selected == value)
        return;
    item.Selected = value;
    PublishBroadcasts();
    if (OnSelectChange)
        OnSelectChange(index);
}

int TVestrelInterfaces::IndexOfIP(IP4 ip) const
{
    for (int i = 0; i < static_cast<int>(Items.size()); ++i)
        for (const TIfaceAddress& address : Items[i].Addresses)
            if (address.IP == ip)
                return i;
    return -1;
}

QString IfTypeToStr(std::uint32_t ifType)
{
    switch (ifType) {
    case IF_TYPE_ETHERNET_CSMACD: return QStringLiteral("Ethernet");
    case IF_TYPE_ISO88025_TOKENRING: return QStringLiteral("TokenRing");
    case IF_TYPE_FDDI: return QStringLiteral("FDDI");
    case IF_TYPE_PPP: return QStringLiteral("PPP");
    case IF_TYPE_SOFTWARE_LOOPBACK: return QStringLiteral("Loopback");
    case IF_TYPE_SLIP: return QStringLiteral("SLIP");
    default: return QStringLiteral("Unknown");
    }
}

QString OperStatusToStr(std::uint32_t operStatus)
{
    switch (operStatus) {
    case IF_OPER_STATUS_NON_OPERATIONAL: return QStringLiteral("NON OPERATIONAL");
    case IF_OPER_STATUS_UNREACHABLE: return QStringLiteral("UNREACHABLE");
    case IF_OPER_STATUS_DISCONNECTED: return QStringLiteral("DISCONNECTED");
    case IF_OPER_STATUS_CONNECTING: return QStringLiteral("CONNECTING");
    case IF_OPER_STATUS_CONNECTED: return QStringLiteral("CONNECTED");
    case IF_OPER_STATUS_OPERATIONAL: return QStringLiteral("OPERATIONAL");
    default: return QStringLiteral("Unknown");
    }
}
