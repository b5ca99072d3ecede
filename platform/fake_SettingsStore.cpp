#include "platform/fake_SettingsStore.h"

void FakeSettingsStore::Flush()
{
    if (!Modified())
        return;
    if (FFailFlush)
        throw ERegistryException("Failed to save the settings");
    ++FFlushCount;
    SetModified(false);
}
