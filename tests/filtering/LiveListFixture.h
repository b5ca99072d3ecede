#pragma once
// A real monitoring service without capture, fed through its file loader, for tests of
// what listens to the live list.
#include "capture/MonitoringSvc.h"

#include <QBuffer>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline TVestrelItem MakeLiveItem(const QString& resource, TItemAction action = TItemAction::Open,
                                 TDateTime time = 46000.5, IP4 source = 0x0A000001, IP4 dest = 0x0A000002)
{
    TVestrelItem item;
    item.Time = time;
    item.SourceIP = source;
    item.SourceName = IPToStr(source);
    item.DestIP = dest;
    item.DestName = IPToStr(dest);
    item.Action = action;
    item.Resource = resource;
    return item;
}

class LiveListTest : public ::testing::Test {
protected:
    LiveListTest()
    {
        TMonitoringPlatform platform;
        platform.ShowException = [this](const std::exception& e) { Errors.push_back(e.what()); };
        Monitor = std::make_unique<CMonitoringSvc>(nullptr, nullptr, nullptr, platform);
    }

    // Appends the items to the live list in the given order, as one ItemsAdded.
    void AddLive(const std::vector<TVestrelItem>& items)
    {
        // A saved file lists the newest first.
        QByteArray data;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            char line[kEventLineLength];
            it->FormatLine(line);
            data.append(line, kEventLineLength);
        }
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const int before = Monitor->Count();
        Monitor->LoadFromStream(buffer);
        ASSERT_EQ(Monitor->Count(), before + int(items.size()));
    }

    void AddLive(std::initializer_list<const char16_t*> resources)
    {
        std::vector<TVestrelItem> items;
        for (const char16_t* r : resources)
            items.push_back(MakeLiveItem(QString::fromUtf16(r)));
        AddLive(items);
    }

    std::vector<std::string> Errors;
    std::unique_ptr<CMonitoringSvc> Monitor;
};
