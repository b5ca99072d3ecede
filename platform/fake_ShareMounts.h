#pragma once
// A mount table and GVfs folder set by the test.
#include "platform/ShareMounts.h"

class FakeShareMounts final : public IShareMounts {
public:
    std::vector<TMountInfoRow> Mounts() override { return Rows; }
    QString GvfsRoot() override { return Gvfs; }

    std::vector<TMountInfoRow> Rows;
    QString Gvfs;
};
