/*
 * Checks TVestrelInterfaces, the adapter list read from an interface table, here a
 * FakeInterfaceTable that SetUp fills with lo, eth0 holding two addresses, and a disconnected
 * eth1. Construction copies each adapter's row and addresses; Refresh reads the table again, pairs
 * new adapters with old ones by device name, carries the selection over by name, and reports adds,
 * updates and deletes to OnChange in a single call. Selection flips go to OnSelectChange and each
 * refill to OnRefreshed, and a failed table read raises EInvalidOperation naming the table.
 */
#include "net/IntrfcesSvc.h"
#include "platform/InvalidOperation.h"
#include "platform/fake_InterfaceTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Puts the first part in the top byte, so Ip(192, 168, 1, 10) is 0xC0A8010A.
constexpr IP4 Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Everything OnChange saw, copied while the old records were alive.
struct TChangeRecord {
    int Calls = 0;
    TIfaceAdds Adds;
    std::vector<std::pair<int, int>> Upds; // new, old
    std::vector<int> Dels;
    std::vector<QString> DelNames;
    std::vector<QString> UpdOldNames;
    // Stays -1 until OnChange runs, then holds the list's Count as seen inside the call.
    int CountDuringCall = -1;
};

class IntrfcesSvcTest : public ::testing::Test {
protected:
    // eth0's second address is added after eth1's, so one adapter's rows need not be adjacent in
    // the table, yet the list gathers both under eth0.
    void SetUp() override
    {
        Lo = Table.AddAdapter("lo", IF_TYPE_SOFTWARE_LOOPBACK);
        Eth0 = Table.AddAdapter("eth0");
        Eth1 = Table.AddAdapter("eth1", IF_TYPE_ETHERNET_CSMACD, IF_OPER_STATUS_DISCONNECTED);
        Table.AddAddress(Lo, Ip(127, 0, 0, 1), Ip(255, 0, 0, 0));
        Table.AddAddress(Eth0, Ip(192, 168, 1, 10), Ip(255, 255, 255, 0));
        Table.AddAddress(Eth1, Ip(10, 0, 0, 1), Ip(255, 0, 0, 0));
        Table.AddAddress(Eth0, Ip(192, 168, 2, 10), Ip(255, 255, 0, 0));
    }

    void Watch(TVestrelInterfaces& list)
    {
        // The handler copies names out of upd.Old and del.Old while the call runs, since the
        // records behind those pointers are only relied on during it.
        list.OnChange = [this, &list](const TIfaceAdds& adds, const TIfaceUpds& upds, const TIfaceDels& dels) {
            ++Change.Calls;
            Change.CountDuringCall = list.Count();
            Change.Adds = adds;
            for (const TIfaceUpd& upd : upds) {
                Change.Upds.push_back({upd.NewIndex, upd.OldIndex});
                Change.UpdOldNames.push_back(upd.Old->DeviceName);
            }
            for (const TIfaceDel& del : dels) {
                Change.Dels.push_back(del.OldIndex);
                Change.DelNames.push_back(del.Old->DeviceName);
            }
        };
    }

    // GetInterface fills a copy the caller owns, and the name is read from that copy.
    static QString NameAt(const TVestrelInterfaces& list, int index)
    {
        TIfaceInfo info;
        list.GetInterface(index, info);
        return info.DeviceName;
    }

    FakeInterfaceTable Table;
    std::uint32_t Lo = 0, Eth0 = 0, Eth1 = 0;
    TChangeRecord Change;
};

// A speed beyond 32 bits shows the field keeps all 64 bits, and Selected starts false for every
// adapter.
TEST_F(IntrfcesSvcTest, CreateBuildsOneEntryPerAdapterInTableOrder)
{
    Table.Adapters[1].Row.Description = "Intel(R) Ethernet";
    Table.Adapters[1].Row.Speed = 25'000'000'000ull; // beyond 32 bits
    Table.Adapters[1].Row.PhysAddr = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    TVestrelInterfaces list(Table);

    ASSERT_EQ(list.Count(), 3);
    TIfaceInfo info;
    list.GetInterface(1, info);
    EXPECT_EQ(info.DeviceName, "eth0");
    EXPECT_EQ(info.Name, "Intel(R) Ethernet");
    EXPECT_EQ(info.IfType, IF_TYPE_ETHERNET_CSMACD);
    EXPECT_EQ(info.Speed, 25'000'000'000ull);
    EXPECT_EQ(info.MAC, (TMACAddress {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(info.OperStatus, IF_OPER_STATUS_OPERATIONAL);
    EXPECT_FALSE(info.Selected);
    // Both address rows of the adapter, in table order, turned into host order.
    ASSERT_EQ(info.Addresses.size(), 2u);
    EXPECT_EQ(info.Addresses[0].IP, Ip(192, 168, 1, 10));
    EXPECT_EQ(info.Addresses[0].Mask, Ip(255, 255, 255, 0));
    EXPECT_EQ(info.Addresses[1].IP, Ip(192, 168, 2, 10));
    EXPECT_EQ(info.Addresses[1].Mask, Ip(255, 255, 0, 0));

    list.GetInterface(2, info);
    EXPECT_EQ(info.DeviceName, "eth1");
    EXPECT_EQ(info.OperStatus, IF_OPER_STATUS_DISCONNECTED);
    ASSERT_EQ(info.Addresses.size(), 1u);
}

// Clearing the copy's addresses or setting its Selected leaves the entry in the list untouched.
TEST_F(IntrfcesSvcTest, CopiesAreIndependentOfTheList)
{
    TVestrelInterfaces list(Table);
    TIfaceInfo info;
    list.GetInterface(1, info);
    info.Addresses.clear();
    info.Selected = true;
    list.GetInterface(1, info);
    EXPECT_EQ(info.Addresses.size(), 2u);
    EXPECT_FALSE(info.Selected);
}

// RowError makes reading the new adapter's row fail, yet the adapter still gets an entry with no
// addresses.
TEST_F(IntrfcesSvcTest, AdapterWithoutAddressesOrReadableRow)
{
    const std::uint32_t ppp = Table.AddAdapter("ppp0", IF_TYPE_PPP);
    Table.Adapters.back().RowError = 19;
    (void)ppp;
    TVestrelInterfaces list(Table);
    ASSERT_EQ(list.Count(), 4);
    TIfaceInfo info;
    list.GetInterface(3, info);
    EXPECT_TRUE(info.Addresses.empty());
    // A row that cannot be read leaves plain defaults, the device name standing as name.
    EXPECT_EQ(info.Name, "ppp0");
    EXPECT_EQ(info.IfType, IF_TYPE_OTHER);
    EXPECT_EQ(info.OperStatus, IF_OPER_STATUS_NON_OPERATIONAL);
    EXPECT_TRUE(IsZeroMAC(info.MAC));
}

// IndexOfIP returns -1 when no adapter holds the address.
TEST_F(IntrfcesSvcTest, EmptyTableGivesEmptyList)
{
    Table.Adapters.clear();
    Table.Addresses.clear();
    TVestrelInterfaces list(Table);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfIP(Ip(127, 0, 0, 1)), -1);
}

// When both tables fail, the interfaces table's message is the one raised.
TEST_F(IntrfcesSvcTest, TableFailuresNameTheTable)
{
    struct Case {
        int InterfacesError, AddressesError;
        const char* Message;
    };
    for (const Case& c : {Case {5, 0, "IP_INTERFACE_INFO FAILED"}, Case {0, 12, "IP_ADDR_TABLE FAILED"},
                          Case {5, 12, "IP_INTERFACE_INFO FAILED"}}) {
        Table.InterfacesError = c.InterfacesError;
        Table.AddressesError = c.AddressesError;
        try {
            TVestrelInterfaces list(Table);
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const EInvalidOperation& error) {
            EXPECT_STREQ(error.what(), c.Message);
        }
    }
}

// Even when nothing changed, Refresh calls OnChange once, reporting every adapter as an update
// that pairs equal indices.
TEST_F(IntrfcesSvcTest, RefreshWithoutChangeKeepsIndicesAndSelection)
{
    TVestrelInterfaces list(Table);
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    Watch(list);
    list.Refresh();

    EXPECT_EQ(Change.Calls, 1);
    EXPECT_TRUE(Change.Adds.empty());
    EXPECT_TRUE(Change.Dels.empty());
    EXPECT_EQ(Change.Upds, (std::vector<std::pair<int, int>> {{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(list.GetSelected(0));
    EXPECT_FALSE(list.GetSelected(1));
    EXPECT_TRUE(list.GetSelected(2));
}

// Upds pairs read as new index, old index: after the first and last adapters swap, lo moves from 0
// to 2 and eth1 from 2 to 0, while eth0's selection follows its name and stays at 1.
TEST_F(IntrfcesSvcTest, RefreshPairsReorderedAdaptersByDeviceName)
{
    TVestrelInterfaces list(Table);
    list.SetSelected(1, true); // eth0
    std::swap(Table.Adapters[0], Table.Adapters[2]); // eth1, eth0, lo
    Watch(list);
    list.Refresh();

    EXPECT_EQ(Change.Upds, (std::vector<std::pair<int, int>> {{0, 2}, {1, 1}, {2, 0}}));
    EXPECT_EQ(Change.UpdOldNames, (std::vector<QString> {"eth1", "eth0", "lo"}));
    EXPECT_EQ(NameAt(list, 0), "eth1");
    EXPECT_FALSE(list.GetSelected(0));
    EXPECT_TRUE(list.GetSelected(1));
    EXPECT_FALSE(list.GetSelected(2));
}

// eth0 leaves old index 1 and wlan0 is appended as new index 2, so eth1 moves from old 2 to new 1.
// Deletes give old indices, and eth0's selection does not pass to wlan0.
TEST_F(IntrfcesSvcTest, RefreshReportsVanishedAndNewAdapters)
{
    TVestrelInterfaces list(Table);
    list.SetSelected(1, true); // eth0, about to vanish
    Table.RemoveAdapter("eth0");
    const std::uint32_t wlan = Table.AddAdapter("wlan0");
    Table.AddAddress(wlan, Ip(172, 16, 0, 5), Ip(255, 255, 0, 0));
    Watch(list);
    list.Refresh();

    // The new list is in place while OnChange runs, and the old records still readable.
    EXPECT_EQ(Change.CountDuringCall, 3);
    EXPECT_EQ(Change.Adds, (TIfaceAdds {2}));
    EXPECT_EQ(Change.Upds, (std::vector<std::pair<int, int>> {{0, 0}, {1, 2}}));
    EXPECT_EQ(Change.Dels, (std::vector<int> {1}));
    EXPECT_EQ(Change.DelNames, (std::vector<QString> {"eth0"}));
    EXPECT_EQ(NameAt(list, 2), "wlan0");
    EXPECT_FALSE(list.GetSelected(2));
    EXPECT_EQ(list.IndexOfIP(Ip(172, 16, 0, 5)), 2);
    EXPECT_EQ(list.IndexOfIP(Ip(192, 168, 1, 10)), -1);
}

// Adapters sharing a name pair in order, the first new tap with the first old one, so the
// selection stays on index 1 and the third tap is reported as an add.
TEST_F(IntrfcesSvcTest, AdaptersOfTheSameNamePairInOldOrder)
{
    Table.Adapters.clear();
    Table.Addresses.clear();
    Table.AddAdapter("tap");
    Table.AddAdapter("tap");
    TVestrelInterfaces list(Table);
    list.SetSelected(1, true);
    Table.AddAdapter("tap");
    Watch(list);
    list.Refresh();

    EXPECT_EQ(Change.Upds, (std::vector<std::pair<int, int>> {{0, 0}, {1, 1}}));
    EXPECT_EQ(Change.Adds, (TIfaceAdds {2}));
    EXPECT_FALSE(list.GetSelected(0));
    EXPECT_TRUE(list.GetSelected(1));
    EXPECT_FALSE(list.GetSelected(2));
}

// ETH0 does not pair with eth0: it is reported as an add at 1 and the old eth0 as a delete at old
// index 1.
TEST_F(IntrfcesSvcTest, DeviceNamesCompareCaseSensitively)
{
    TVestrelInterfaces list(Table);
    Table.Adapters[1].Entry.Name = "ETH0";
    Watch(list);
    list.Refresh();
    EXPECT_EQ(Change.Adds, (TIfaceAdds {1}));
    EXPECT_EQ(Change.Dels, (std::vector<int> {1}));
}

// Without a subscriber the list is still rebuilt: with lo gone, eth1 moves to index 1 and keeps
// its selection.
TEST_F(IntrfcesSvcTest, RefreshWithoutSubscriberChangesTheListAlike)
{
    TVestrelInterfaces list(Table);
    list.SetSelected(2, true);
    Table.RemoveAdapter("lo");
    list.Refresh();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(NameAt(list, 1), "eth1");
    EXPECT_TRUE(list.GetSelected(1));
}

// The selection goes by name, so a failed read does not drop it: the adapter comes back
// selected with the next good one.
TEST_F(IntrfcesSvcTest, FailedRefreshEmptiesTheListAndTheNextReportsAllAsNew)
{
    TVestrelInterfaces list(Table);
    list.SetSelected(1, true);
    Watch(list);
    Table.AddressesError = 1;
    // A failed Refresh throws and leaves the list empty without calling OnChange.
    EXPECT_THROW(list.Refresh(), EInvalidOperation);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Change.Calls, 0);

    Table.AddressesError = 0;
    // With an empty old list nothing can pair, so every adapter is an add, and AbsentSelected is
    // empty again once eth0 is back.
    list.Refresh();
    EXPECT_EQ(Change.Calls, 1);
    EXPECT_EQ(Change.Adds, (TIfaceAdds {0, 1, 2}));
    EXPECT_TRUE(Change.Upds.empty());
    EXPECT_TRUE(Change.Dels.empty());
    EXPECT_FALSE(list.GetSelected(0));
    EXPECT_TRUE(list.GetSelected(1));
    EXPECT_TRUE(list.AbsentSelected().isEmpty());
}

// A VPN client re-creates its tun, a veth or USB adapter is made again: a selected adapter
// that went away waits under its name and the first adapter of that name to come is
// selected again; one that was not selected comes back unselected.
TEST_F(IntrfcesSvcTest, SelectedAdapterThatGoesAndComesBackIsSelectedAgain)
{
    TVestrelInterfaces list(Table);
    list.SetSelected(1, true); // eth0
    // The OnChange calls made when each refill of a view came: after the capture followed.
    std::vector<int> views;
    list.OnRefreshed = [&] { views.push_back(Change.Calls); };
    Watch(list);
    Table.RemoveAdapter("eth0");
    Table.RemoveAdapter("lo");
    list.Refresh();
    // Deletes come in old index order, lo at 0 before eth0 at 1.
    EXPECT_EQ(Change.DelNames, (std::vector<QString> {"lo", "eth0"}));
    // AbsentSelected names the selected adapters that the table no longer holds.
    EXPECT_EQ(list.AbsentSelected(), QStringList {"eth0"});

    list.Refresh();
    EXPECT_EQ(list.AbsentSelected(), QStringList {"eth0"}) << "still waiting";

    // The table now reads eth1, lo, eth0, eth0, and only the first eth0, at index 2, takes back
    // the selection.
    const std::uint32_t lo = Table.AddAdapter("lo", IF_TYPE_SOFTWARE_LOOPBACK);
    const std::uint32_t again = Table.AddAdapter("eth0");
    Table.AddAdapter("eth0"); // a second of the name stays unselected
    Table.AddAddress(again, Ip(192, 168, 1, 10), Ip(255, 255, 255, 0));
    Table.AddAddress(lo, Ip(127, 0, 0, 1), Ip(255, 0, 0, 0));
    list.Refresh();
    EXPECT_EQ(Change.Adds, (TIfaceAdds {1, 2, 3}));
    EXPECT_FALSE(list.GetSelected(0)); // eth1
    EXPECT_FALSE(list.GetSelected(1)); // lo
    EXPECT_TRUE(list.GetSelected(2));
    EXPECT_FALSE(list.GetSelected(3));
    EXPECT_TRUE(list.AbsentSelected().isEmpty());
    EXPECT_EQ(list.SelectedBroadcasts(), std::vector<IP4> {Ip(192, 168, 1, 255)});

    Table.AddressesError = 1;
    EXPECT_THROW(list.Refresh(), EInvalidOperation);
    // OnRefreshed ran after each of the three OnChange calls and once more for the failed refresh,
    // which made no OnChange call.
    EXPECT_EQ(views, (std::vector<int> {1, 2, 3, 3})) << "an emptied list refills its views too";
}

// For a present adapter SelectByName ignores case, so ETH1 selects eth1 at index 2 with one
// OnSelectChange call. An absent name waits in AbsentSelected as tun0, and TUN0 adds no second
// entry.
TEST_F(IntrfcesSvcTest, SelectByNameSelectsPresentAdaptersOrWaitsForThem)
{
    TVestrelInterfaces list(Table);
    std::vector<int> told;
    list.OnSelectChange = [&](int index) { told.push_back(index); };
    list.SelectByName("ETH1");
    list.SelectByName("tun0");
    list.SelectByName("TUN0");
    EXPECT_EQ(told, std::vector<int> {2});
    EXPECT_EQ(list.AbsentSelected(), QStringList {"tun0"});

    Table.AddAdapter("tun0", IF_TYPE_OTHER);
    list.Refresh();
    EXPECT_TRUE(list.GetSelected(3));
    EXPECT_TRUE(list.AbsentSelected().isEmpty());
}

// Exceptions from OnChange and OnSelectChange are not caught: the refreshed list is already in
// place when OnChange throws.
TEST_F(IntrfcesSvcTest, SubscriberErrorsReachTheCaller)
{
    TVestrelInterfaces list(Table);
    list.OnChange = [](const TIfaceAdds&, const TIfaceUpds&, const TIfaceDels&) { throw std::runtime_error("change"); };
    list.OnSelectChange = [](int) { throw std::runtime_error("select"); };
    EXPECT_THROW(list.Refresh(), std::runtime_error);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_THROW(list.SetSelected(0, true), std::runtime_error);
    EXPECT_TRUE(list.GetSelected(0)); // stored before the call
}

// Only a real flip notifies: clearing an unselected adapter or setting a selected one is silent,
// which gives calls for 1, 2 and 1. A null OnSelectChange is allowed.
TEST_F(IntrfcesSvcTest, SetSelectedNotifiesOnlyRealChanges)
{
    TVestrelInterfaces list(Table);
    std::vector<int> calls;
    list.OnSelectChange = [&](int index) { calls.push_back(index); };
    list.SetSelected(1, false);
    list.SetSelected(1, true);
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    list.SetSelected(1, false);
    EXPECT_EQ(calls, (std::vector<int> {1, 2, 1}));
    list.OnSelectChange = nullptr;
    list.SetSelected(0, true);
    EXPECT_TRUE(list.GetSelected(0));
}

TEST_F(IntrfcesSvcTest, IndexOfIPFindsTheFirstHolder)
{
    Table.AddAddress(Eth1, Ip(192, 168, 2, 10), Ip(255, 255, 255, 255)); // also on eth0
    TVestrelInterfaces list(Table);
    EXPECT_EQ(list.IndexOfIP(Ip(127, 0, 0, 1)), 0);
    EXPECT_EQ(list.IndexOfIP(Ip(192, 168, 2, 10)), 1);
    EXPECT_EQ(list.IndexOfIP(Ip(10, 0, 0, 1)), 2);
    EXPECT_EQ(list.IndexOfIP(Ip(255, 0, 0, 0)), -1); // masks are not addresses
    EXPECT_EQ(list.IndexOfIP(Ip(10, 0, 0, 2)), -1);
}

// Valid indices run from 0 to Count - 1, and GetInterface, GetSelected and SetSelected throw
// std::out_of_range outside that range.
TEST_F(IntrfcesSvcTest, IndexOutsideTheListIsRefused)
{
    TVestrelInterfaces list(Table);
    TIfaceInfo info;
    EXPECT_THROW(list.GetInterface(3, info), std::out_of_range);
    EXPECT_THROW(list.GetInterface(-1, info), std::out_of_range);
    EXPECT_THROW(list.GetSelected(3), std::out_of_range);
    EXPECT_THROW(list.SetSelected(-1, true), std::out_of_range);
}

// Each listed type code maps to its name and every other code gives Unknown; status codes 0 to 5
// have names, and any other status gives Unknown.
TEST(IfaceTexts, TypeAndStatusNames)
{
    const std::pair<std::uint32_t, const char*> types[] = {
        {6, "Ethernet"}, {9, "TokenRing"}, {15, "FDDI"}, {23, "PPP"}, {24, "Loopback"},
        {28, "SLIP"}, {1, "Unknown"}, {71, "Unknown"}, {0, "Unknown"}};
    for (const auto& [type, text] : types)
        EXPECT_EQ(IfTypeToStr(type), text) << type;
    const std::pair<std::uint32_t, const char*> states[] = {
        {0, "NON OPERATIONAL"}, {1, "UNREACHABLE"}, {2, "DISCONNECTED"}, {3, "CONNECTING"},
        {4, "CONNECTED"}, {5, "OPERATIONAL"}, {6, "Unknown"}, {0xFFFFFFFF, "Unknown"}};
    for (const auto& [status, text] : states)
        EXPECT_EQ(OperStatusToStr(status), text) << status;
}

TEST_F(IntrfcesSvcTest, SelectedBroadcastsFollowTheSelectionAndRefreshes)
{
    const auto eth2 = Table.AddAdapter("eth2");
    Table.AddAddress(eth2, Ip(10, 9, 9, 9), Ip(255, 255, 255, 255)); // a /32 has no network
    Table.AddAddress(eth2, Ip(172, 16, 4, 1), Ip(255, 255, 255, 0));
    TVestrelInterfaces list(Table);
    EXPECT_TRUE(list.SelectedBroadcasts().empty()) << "nothing selected";

    for (int i = 0; i < list.Count(); ++i)
        list.SetSelected(i, true);
    EXPECT_EQ(list.SelectedBroadcasts(),
              (std::vector<IP4> {Ip(192, 168, 1, 255), Ip(192, 168, 255, 255), Ip(10, 255, 255, 255), Ip(172, 16, 4, 255)}))
        << "loopback and the /32 give none";
    // Deselecting eth0 removes both of its broadcasts.
    list.SetSelected(list.IndexOfIP(Ip(192, 168, 1, 10)), false);
    EXPECT_EQ(list.SelectedBroadcasts(), (std::vector<IP4> {Ip(10, 255, 255, 255), Ip(172, 16, 4, 255)}));

    // A refresh keeps the selection and drops adapters that went away.
    Table.RemoveAdapter("eth1");
    // With eth1 gone, only eth2's broadcast is left among the selected adapters.
    list.Refresh();
    EXPECT_EQ(list.SelectedBroadcasts(), std::vector<IP4> {Ip(172, 16, 4, 255)});
}

} // namespace
