#pragma once
// The IPv4 neighbour table of Linux from /proc/net/arp, read in one pass.
#include "platform/ArpTable.h"

#include <string>
#include <string_view>

class LinuxArpTable final : public IArpTable {
public:
    explicit LinuxArpTable(std::string path = "/proc/net/arp");
    int Read(std::vector<TArpRow>& rows) override;

private:
    std::string FPath;
};

// The text of /proc/net/arp (a header line, then one row per line) to rows. Lines that do
// not start with an IPv4 address are skipped; a hardware address that is not a list of hex
// pairs gives an empty one. Never reads outside text.
std::vector<TArpRow> ParseArpTable(std::string_view text);
