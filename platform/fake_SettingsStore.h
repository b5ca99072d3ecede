#pragma once
// The settings store for tests: the same key tree, in memory only. Counts flushes and can
// be told to fail them, like a disk that refuses the save.
#include "platform/SettingsTree.h"

class FakeSettingsStore final : public TTreeSettingsStore {
public:
    void Flush() override;

    int FlushCount() const { return FFlushCount; }
    void SetFailFlush(bool fail) { FFailFlush = fail; }

private:
    int FFlushCount = 0;
    bool FFailFlush = false;
};
