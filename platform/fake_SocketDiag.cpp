/*
 * Unsupported protocols return EPROTONOSUPPORT uncounted; supported ones are counted before a
 * scripted Error returns, rows cleared either way.
 */
#include "platform/fake_SocketDiag.h"

#include <cerrno>

#include <netinet/in.h>

int FakeSocketDiag::Dump(int protocol, std::vector<TSocketDiagRow>& rows)
{
    rows.clear();
    if (protocol == IPPROTO_TCP)
        ++TcpDumps;
    else if (protocol == IPPROTO_UDP)
        ++UdpDumps;
    else
        return EPROTONOSUPPORT;
    if (Error != 0)
        return Error;
    rows = protocol == IPPROTO_TCP ? TcpRows : UdpRows;
    return 0;
}
