#pragma once
// The list of the machine's network adapters with their IPv4 addresses, and which of them
// the capture listens on. Main thread only.
#include "net/Addresses.h"
#include "platform/InterfaceTable.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct TIfaceAddress {
    IP4 IP = 0;
    IP4 Mask = 0;
};

struct TIfaceInfo {
    QString DeviceName; // the key a refresh pairs adapters by
    QString Name;       // shown to the user and stored with the selection
    std::uint32_t IfType = 0;
    std::uint64_t Speed = 0; // bit/s; 64-bit so links of 10 Gbit/s and more show right
    TMACAddress MAC {};
    std::uint32_t OperStatus = 0;
    std::vector<TIfaceAddress> Addresses;
    bool Selected = false;
    // The kernel's interface index: an adapter deleted and made again under its name gets
    // another one.
    std::uint32_t IfIndex = 0;
};

using TIfaceList = std::vector<TIfaceInfo>;
// New indices of adapters that appeared.
using TIfaceAdds = std::vector<int>;

struct TIfaceUpd {
    int NewIndex = 0;
    int OldIndex = 0;
    const TIfaceInfo* Old = nullptr; // alive only while OnChange runs
};
using TIfaceUpds = std::vector<TIfaceUpd>;

struct TIfaceDel {
    int OldIndex = 0;
    const TIfaceInfo* Old = nullptr; // alive only while OnChange runs
};
using TIfaceDels = std::vector<TIfaceDel>;

class TVestrelInterfaces {
public:
    using TChangeEvent = std::function<void(const TIfaceAdds& adds, const TIfaceUpds& upds, const TIfaceDels& dels)>;
    using TSelectChangeEvent = std::function<void(int index)>;

    // Reads the tables at once. Raises EInvalidOperation "IP_INTERFACE_INFO FAILED" or
    // "IP_ADDR_TABLE FAILED". The table must outlive the list.
    explicit TVestrelInterfaces(IInterfaceTable& table);
    TVestrelInterfaces(const TVestrelInterfaces&) = delete;
    TVestrelInterfaces& operator=(const TVestrelInterfaces&) = delete;

    // Reads the tables again, pairs the adapters with the old ones by DeviceName (the
    // Selected flag goes along) and reports the difference through OnChange. A selected
    // adapter that went away stays selected by its Name: a new adapter of that name comes
    // selected. On a table failure the list stays empty, OnChange is not called and the
    // error is raised.
    void Refresh();

    int Count() const { return static_cast<int>(Items.size()); }
    // An index outside 0..Count-1 raises std::out_of_range.
    void GetInterface(int index, TIfaceInfo& info) const;
    bool GetSelected(int index) const;
    // Calls OnSelectChange only when the flag really changes.
    void SetSelected(int index, bool value);
    // Selects every adapter whose Name is Name (case folded); with none, the first adapter
    // of that name to appear at a refresh comes selected.
    void SelectByName(const QString& name);
    // Names selected whose adapter is not in the list now, in the order they went.
    const QStringList& AbsentSelected() const { return FAbsentSelected; }
    // Takes the name (case folded) off AbsentSelected: an adapter gone for good is no
    // longer waited for, nor stored with the selection.
    void DeselectAbsent(const QString& name);
    // First adapter holding the address, or -1.
    int IndexOfIP(IP4 ip) const;
    // Broadcast addresses of the selected adapters' IPv4 networks, without repeats. Safe
    // from any thread: the name lookup's threads broadcast NetBIOS name queries there.
    std::vector<IP4> SelectedBroadcasts() const;

    TChangeEvent OnChange;
    TSelectChangeEvent OnSelectChange;
    // After every refresh, also a failed one, once OnChange has run: for views of the list,
    // whose indices may no longer hold.
    std::function<void()> OnRefreshed;

private:
    TIfaceList ReadList();
    void PublishBroadcasts();

    IInterfaceTable& FTable;
    TIfaceList Items;
    QStringList FAbsentSelected;
    mutable std::mutex FBroadcastsLock;
    std::vector<IP4> FBroadcasts;
};

QString IfTypeToStr(std::uint32_t ifType);
QString OperStatusToStr(std::uint32_t operStatus);
