#pragma once
// Packets the kernel dropped for want of buffer room on one adapter's captures. A packet that
// two selected adapters both see and both drop counts on each of them.
#include <QString>

#include <cstdint>

struct TAdapterDrops {
    QString Device;
    std::uint64_t Dropped = 0;
    bool operator==(const TAdapterDrops&) const = default;
};
