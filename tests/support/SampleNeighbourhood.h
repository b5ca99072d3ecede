#pragma once
// A small network neighbourhood for the enumeration double: two workgroups, three servers
// listed out of name order, shares with and without comments.
#include "platform/fake_NetEnum.h"

#include <vector>

inline std::vector<TFakeNetRow> SampleNeighbourhood()
{
    return {
        FakeDomain("WG1", QString("master A")),
        FakeDomain("WG2"),
        FakeServer("WG1", "BETA", QString("second")),
        FakeServer("WG1", "ALPHA", QString("first")),
        FakeServer("WG2", "GAMMA"),
        FakeShare("BETA", "docs", QString("Documents")),
        FakeShare("ALPHA", "pub", QString("Public")),
        FakeShare("ALPHA", "music"),
        FakeShare("GAMMA", "tmp"),
    };
}
