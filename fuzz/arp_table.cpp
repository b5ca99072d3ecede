// /proc/net/arp text through the parser and on into the MAC cache: no crash, no read
// outside the text, hardware addresses of any length cut or padded to six bytes.
#include "net/IntrfcesSvc.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/linux_ArpTable.h"
#include "resolution/PhysResolution.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<TArpRow> rows = ParseArpTable(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const TArpRow& row : rows)
        if (row.PhysAddr.size() > 32 || row.Type < ARP_ROW_OTHER || row.Type > ARP_ROW_STATIC)
            std::abort();

    FakeInterfaceTable adapters;
    TVestrelInterfaces interfaces(adapters);
    FakeArpTable arp;
    arp.Rows = rows;
    FakeMonotonicClock clock;
    CPhysResolutionSvc service(interfaces, arp, clock);
    for (const TArpRow& row : rows) {
        TMACAddress mac {};
        if (!service.ResolveMAC(NetToHost(row.Addr), mac))
            std::abort(); // every row is cached
        IP4 ip = 0;
        if (!service.ResolveIP(mac, ip))
            std::abort();
    }
    return 0;
}
