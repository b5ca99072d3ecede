#pragma once
// Socket diagnostics from plain lists, for tests: each protocol's rows as given, a dump that
// can be made to fail, and the dumps counted.
#include "platform/SocketDiag.h"

class FakeSocketDiag final : public ISocketDiag {
public:
    int Dump(int protocol, std::vector<TSocketDiagRow>& rows) override;

    std::vector<TSocketDiagRow> TcpRows, UdpRows;
    int Error = 0;  // returned by every dump while set
    int TcpDumps = 0, UdpDumps = 0;
};
