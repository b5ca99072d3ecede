#pragma once
// What an event did to its resource.
#include <QString>

#include <cstdint>

enum class TItemAction : std::uint8_t { Open = 0, CreateDir = 1, DeleteDir = 2, Delete = 3, Share = 4 };

constexpr int kItemActionCount = 5;

// A set of actions in one byte: bit N stands for the action numbered N.
using TItemActions = std::uint8_t;
constexpr TItemActions kAllItemActions = 0x1F;

constexpr TItemActions ActionBit(TItemAction action) { return TItemActions(1u << static_cast<unsigned>(action)); }

// The names as they stand in an event text line: exactly ten characters, blank-padded.
extern const char* const ActionNames[kItemActionCount];

// The name the views show (no padding).
QString ActionDisplayName(TItemAction action);
