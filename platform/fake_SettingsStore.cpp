/*
 * Flushes do no input or output: one only counts and clears the modified mark, or throws when set
 * to fail.
 */
#include "platform/fake_SettingsStore.h"

#include "platform/SettingsFile.h"

void FakeSettingsStore::Flush()
{
    if (!Modified())
        return;
    if (FFailFlush)
        throw ERegistryException("Failed to save the settings");
    ++FFlushCount;
    SetModified(false);
}

void FakeSettingsStore::ReadFile(const QByteArray& text)
{
    TSettingsFileResult read = ParseSettingsFile(text);
    ReplaceRoot(std::move(read.Root), std::move(read.PartlyReadKeys));
}
