#pragma once
// NetBIOS name service packets (UDP port 137): the name query and the node status request
// the name lookup falls back to when the system resolver knows nothing, and the parsers of
// their answers. Pure functions: bytes in, value out; an answer from the network may be
// anything, and a parser never reads outside the bytes it is given.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

constexpr std::uint16_t kNetBiosNamePort = 137;
constexpr std::uint8_t kWorkstationSuffix = 0x00;

// Fifteen name bytes (OEM code page, upper case, blank padded) and the suffix byte.
using TNetBiosName = std::array<std::uint8_t, 16>;

// The name for a text that can be a NetBIOS name: 1 to 15 characters that the OEM code page
// holds, no dot, no control character and none of \/:*?"<>|. Nothing otherwise.
std::optional<TNetBiosName> MakeNetBiosName(const QString& text, std::uint8_t suffix);

std::vector<std::uint8_t> BuildNameQuery(std::uint16_t transactionId, const TNetBiosName& name, bool broadcast);
// Asks for every name of the node (the wildcard name "*").
std::vector<std::uint8_t> BuildNodeStatusRequest(std::uint16_t transactionId);

struct TNodeStatusName {
    TNetBiosName Name {};
    std::uint16_t Flags = 0; // NAME_FLAGS as sent: group, owner type, states
    bool Group() const { return (Flags & 0x8000) != 0; }
};

// The names of a positive node status answer to the given transaction; nothing when the
// bytes are no such answer (wrong transaction, a request, an error code, malformed).
std::optional<std::vector<TNodeStatusName>> ParseNodeStatusResponse(std::span<const std::uint8_t> packet,
                                                                    std::uint16_t transactionId);

// The addresses (host order) of a positive answer to the name query for the given name and
// transaction, in the order given, without repeats; nothing when the bytes are no such answer.
std::optional<std::vector<std::uint32_t>> ParseNameQueryResponse(std::span<const std::uint8_t> packet,
                                                                 std::uint16_t transactionId,
                                                                 const TNetBiosName& name);

// The first unique name with the workstation suffix that is neither in conflict nor being
// released, as text without its padding; empty when there is none.
QString WorkstationName(const std::vector<TNodeStatusName>& names);
