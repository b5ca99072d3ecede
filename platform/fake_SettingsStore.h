#pragma once
// The settings store for tests: the same key tree, in memory only. Counts flushes and can
// be told to fail them, like a disk that refuses the save; starts from a settings file's
// text as the real store does from the file.
#include "platform/SettingsTree.h"

class FakeSettingsStore final : public TTreeSettingsStore {
public:
    void Flush() override;

    // Takes what the settings file text gives, as LinuxSettingsStore does at start.
    void ReadFile(const QByteArray& text);

    int FlushCount() const { return FFlushCount; }
    void SetFailFlush(bool fail) { FFailFlush = fail; }

private:
    int FFlushCount = 0;
    bool FFailFlush = false;
};
