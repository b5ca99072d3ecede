/*
 * Checks how options are read from and written to a fake settings store: LoadOptionSettings
 * applies stored values to the global options, selects the named adapters of a fake interface
 * table and starts capture and logging, while SaveOptionSettings writes the working options and
 * the selected adapter names. The fixture adds three adapters in a fixed order, so later tests can
 * address them by index, and it resets the global WorkingOptions and CommittedOptions before and
 * after each test so that no test sees another's values.
 */
#include "capture/MonitoringSvc.h"
#include "net/IntrfcesSvc.h"
#include "platform/SettingsStore.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "ui/OptionSettings.h"
#include "ui/main/uMainForm.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OptionSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorkingOptions = CommittedOptions = DefaultOptions();
        // The order sets the indices the tests use: eth0 is 0, veth-test is 1 and lo is 2.
        Table.AddAdapter("eth0");
        Table.AddAdapter("veth-test");
        Table.AddAdapter("lo");
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        TMonitoringPlatform platform;
        // Capture goes through the fake packet capture handed over in the platform.
        platform.Capture = &Capture;
        Mon = std::make_unique<CMonitoringSvc>(Interfaces.get(), nullptr, nullptr, platform);
    }
    void TearDown() override
    {
        Mon.reset();
        // The monitor is dropped before the shared options are put back to their defaults.
        WorkingOptions = CommittedOptions = DefaultOptions();
    }
    TOptionServices Services() { return {Interfaces.get(), Mon.get(), nullptr}; }

    FakeInterfaceTable Table;
    FakePacketCapture Capture;
    FakeSettingsStore Store;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<CMonitoringSvc> Mon;
};

TEST_F(OptionSettingsTest, StoredOptionsSelectAdaptersOpenTheLogAndStartCapture)
{
    QTemporaryDir dir;
    // The log sits in a subfolder that does not exist yet, so the later exists check also shows
    // that loading creates the folder.
    const QString log = dir.filePath("sub/capture.log");
    {
        TRegistry reg(Store);
        reg.OpenKey(kSettingsRoot + "\\Options", true);
        reg.WriteBool("MonitorStartup", true);
        reg.WriteBool("Monitor", true);
        reg.WriteString("MonitorFile", log);
        reg.WriteString("SystemTray", "1");  // wrong type: default stays
        reg.OpenKey("Adapters", true);
        // Stored in capitals, so it must still match the table's "veth-test".
        reg.WriteString("VETH-TEST", "Network Interface");
    }
    TRegistry reg(Store, TRegAccess::KEY_READ);
    reg.OpenKey(kSettingsRoot, false);
    LoadOptionSettings(reg, Services());
    // Loading leaves the registry opened on the Adapters key.
    EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\Options\\Adapters");
    EXPECT_FALSE(Interfaces->GetSelected(0));
    EXPECT_TRUE(Interfaces->GetSelected(1)) << "names compare without regard to case";
    EXPECT_TRUE(Mon->Active());
    EXPECT_TRUE(Mon->LogActive());
    EXPECT_TRUE(QFileInfo::exists(log));
    EXPECT_FALSE(CommittedOptions.SystemTray);
    EXPECT_EQ(CommittedOptions.MonitorFile, log);
    // Stops the capture that loading started before the fixture tears down.
    Mon->Stop();
}

TEST_F(OptionSettingsTest, SaveWritesTheWorkingOptionsAndTheSelectedAdaptersOnly)
{
    {
        TRegistry reg(Store);
        reg.OpenKey(kSettingsRoot + "\\Options\\Adapters", true);
        // A stale name; the save must replace it, leaving only the adapter that is selected.
        reg.WriteString("gone", "Network Interface");
    }
    Interfaces->SetSelected(2, true);
    WorkingOptions.SystemTray = true;
    TRegistry reg(Store);
    reg.OpenKey(kSettingsRoot, true);
    SaveOptionSettings(reg, Services());
    // Saving also leaves the registry on the Adapters key, so the value names read here are the
    // saved adapters.
    EXPECT_EQ(reg.GetValueNames(), QStringList {"lo"});
    EXPECT_EQ(reg.ReadString("lo"), "Network Interface");
    reg.OpenKey(kSettingsRoot + "\\Options", false);
    EXPECT_TRUE(reg.ReadBool("SystemTray"));
    EXPECT_EQ(reg.GetDataType("MonitorFile"), TRegDataType::rdString);
    // The default MonitorFile is written as a string ending in /Vestrel/capture.log.
    EXPECT_TRUE(reg.ReadString("MonitorFile").endsWith("/Vestrel/capture.log"));
}

// A VPN's tun selected in an earlier run is not there at start-up: it is selected when it
// comes, and its name is not lost when the program ends before it came.
TEST_F(OptionSettingsTest, StoredAdapterNotThereYetIsSelectedWhenItComesAndKeptOnSave)
{
    {
        TRegistry reg(Store);
        reg.OpenKey(kSettingsRoot + "\\Options\\Adapters", true);
        reg.WriteString("tun0", "Network Interface");
        reg.WriteString("lo", "Network Interface");
    }
    {
        TRegistry reg(Store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, false);
        LoadOptionSettings(reg, Services());
    }
    // tun0 is not in the table, so it waits among the absent selected names while lo, at index 2,
    // is selected.
    EXPECT_EQ(Interfaces->AbsentSelected(), QStringList {"tun0"});
    {
        TRegistry reg(Store);
        reg.OpenKey(kSettingsRoot, true);
        SaveOptionSettings(reg, Services());
        // The absent tun0 is written back next to lo, so its name survives the save.
        EXPECT_EQ(reg.GetValueNames(), (QStringList {"lo", "tun0"}));
    }
    Table.AddAdapter("tun0");
    Interfaces->Refresh();
    // tun0 is added last, so it takes index 3, and the refresh selects it from the kept name.
    EXPECT_TRUE(Interfaces->GetSelected(3));
}

} // namespace
