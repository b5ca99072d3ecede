#pragma once
// A main window's environment made of fakes for the ui tests: boxes and settings kept in
// memory, no help or translations, one 1920x1080 screen, and the live list with a filter
// service on it. A test adds or replaces only what it is about.
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "platform/fake_ShellOpen.h"
#include "ui/main/uMainForm.h"

#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class TFakeMainFormEnv : public TMainFormEnv {
public:
    FakeMessageBox Box;
    FakeSettingsStore Store;
    FakeShellOpen ShellDouble;
    FakePacketCapture Capture;
    QString OpenName, SaveName;
    std::unique_ptr<CMonitoringSvc> Mon;
    std::unique_ptr<CFilterSvc> FilterSvc;

    std::vector<TServiceSlot> ServiceSlots() override { return {MonitoringSlot(), FilterSlot()}; }
    std::vector<TSettingsGroupSlot> SettingsGroups() override { return {}; }
    ISettingsStore& Settings() override { return Store; }
    IMessageBox& Boxes() override { return Box; }
    IShellOpen& Shell() override { return ShellDouble; }
    QString AskOpenFileName() override { return OpenName; }
    QString AskSaveFileName() override { return SaveName; }
    CMonitoringSvc* Monitoring() override { return Mon.get(); }
    CFilterSvc* Filter() override { return FilterSvc.get(); }
    QString HelpFile() override { return {}; }
    QString LocalesFolder() override { return {}; }
    std::vector<QRect> ScreenRects() override { return {QRect(0, 0, 1920, 1080)}; }

protected:
    // The live list without capture.
    TServiceSlot MonitoringSlot()
    {
        return {QStringLiteral("Monitoring"), [this] { Mon = std::make_unique<CMonitoringSvc>(nullptr, nullptr, nullptr); },
            [this] { Mon.reset(); }, 2};
    }
    // The live list capturing through Capture on the adapters of Interfaces() (its boxes
    // through Box when asked).
    TServiceSlot CapturingMonitoringSlot(int order = 2, bool boxes = false)
    {
        return {QStringLiteral("Monitoring"),
            [this, boxes] {
                TMonitoringPlatform platform;
                platform.Capture = &Capture;
                if (boxes)
                    platform.Boxes = &Box;
                Mon = std::make_unique<CMonitoringSvc>(Interfaces(), nullptr, nullptr, platform);
            },
            [this] { Mon.reset(); }, order};
    }
    TServiceSlot FilterSlot()
    {
        return {QStringLiteral("Filter"), [this] { FilterSvc = std::make_unique<CFilterSvc>(*Mon); },
            [this] { FilterSvc.reset(); }, 1};
    }
};

// With capture, the filter service and the find's constraints: what the settings and the
// constraints editor act on.
class TFakeFindMainFormEnv : public TFakeMainFormEnv {
public:
    std::vector<TServiceSlot> ServiceSlots() override
    {
        return {
            CapturingMonitoringSlot(),
            FilterSlot(),
            {QStringLiteral("FindConstraints"), [] { FindConstraints = new TItemConstraints(); },
                [] {
                    delete FindConstraints;
                    FindConstraints = nullptr;
                },
                0},
        };
    }
    void ClearFoundItems() override { ::ClearFoundItems(); }
};
