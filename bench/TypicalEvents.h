#pragma once
// Events and a constraint set like those of a busy office network, for the filtering
// benchmarks: 40 addresses, five actions, resources with Latin and Cyrillic names.
#include "capture/VestrelItem.h"
#include "filtering/uItemConstraints.h"

#include <iterator>
#include <random>

inline const char16_t* const kTypicalResources[] = {
    u"\\share\\docs\\report.doc", u"\\\\srv\\public\\music\\song.mp3", u"\\Документы\\План работ.xls",
    u"\\projects\\src\\main.cpp", u"\\ОБЩАЯ\\отчёт за год.pdf", u"", u"\\tmp\\~$lock.tmp",
    u"\\users\\ivanov\\AppData\\Local\\Temp\\x.dat", u"\\\\fileserver\\backup$\\2026\\db.bak", u"\\IPC$",
};

inline void FillTypicalItem(TVestrelItem& item, std::mt19937& random, TDateTime time)
{
    item.Time = time;
    item.SourceIP = 0x0A000000u + random() % 40;
    item.DestIP = 0x0A000000u + random() % 40;
    item.SourceName = IPToStr(item.SourceIP);
    item.DestName = IPToStr(item.DestIP);
    item.Action = TItemAction(random() % kItemActionCount);
    item.Resource = QString::fromUtf16(kTypicalResources[random() % std::size(kTypicalResources)]);
}

// 5 time ranges, 10 addresses, 10 resource masks, some with Cyrillic.
inline void FillTypicalSet(TItemConstraints& set)
{
    for (int i = 0; i < 4; ++i)
        set.AddTime({false, 46000.0 + i * 3.0, 46000.0 + i * 3.0 + 2.0});
    set.AddTime({true, 46001.0, 46001.1});
    for (int i = 0; i < 10; ++i)
        set.AddIP({i % 2 == 0, 0x0A000000u + IP4(i * 3)});
    const char16_t* const masks[] = {
        u"*.doc; *.xls", u"документы\\*", u"*отчёт*", u"projects\\src\\*.cpp", u"*.pdf",
        u"users\\*\\Temp\\*", u"*.mp3", u"\\\\srv\\*", u"ОБЩАЯ\\*.*",
    };
    for (const char16_t* m : masks)
        set.AddResource({false, QString::fromUtf16(m)});
    set.AddResource({true, QStringLiteral("*~$*")});
}
