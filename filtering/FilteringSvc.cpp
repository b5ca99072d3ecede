#include "filtering/FilteringSvc.h"

#include "capture/EventLogFile.h"

#include "platform/Errors.h"
#include "platform/ListErrors.h"

#include <QFile>

CFilterSvc::CFilterSvc(CMonitoringSvc& Source)
    : FSource(Source)
{
    FSourceMap.reserve(16);
    FSource.AddListener(this);
}

CFilterSvc::~CFilterSvc()
{
    SetActive(false);
    FSource.RemoveListener(this);
}

void CFilterSvc::SetActive(bool Value)
{
    if (Value != FActive)
        ++FSwitches;
    FActive = Value;
}

TVestrelItem* CFilterSvc::GetItem(int Index) const
{
    const TFilterEntry& entry = Entry(Index);
    return entry.InSource ? FSource.GetItem(entry.Index) : FCopies[size_t(entry.Index)].get();
}

const TFilterEntry& CFilterSvc::Entry(int Index) const
{
    CheckListIndex(Index, qsizetype(FEntries.size()));
    return FEntries[size_t(Index)];
}

void CFilterSvc::Clear()
{
    if (OnClear)
        OnClear();
    FEntries.clear();
    FSourceMap.clear();
    while (!FCopies.empty())
        FCopies.pop_back();
}

void CFilterSvc::ItemsAdded(int First, int Last)
{
    if (!FActive)
        return;
    const int old = Count();
    try {
        for (int i = First; i <= Last; ++i) {
            const TVestrelItem& item = *FSource.GetItem(i);
            if (!FConstraints.Match(item))
                continue;
            FEntries.push_back({i, true});
            FSourceMap.emplace(i, Count() - 1);
            WriteLog(item);
        }
    } catch (...) {
        // The rows appended before the failure are real: the view must still learn of them.
        if (Count() > old && OnChanged)
            OnChanged(old, Count() - 1);
        throw;
    }
    if (Count() > old && OnChanged)
        OnChanged(old, Count() - 1);
}

void CFilterSvc::WriteLog(const TVestrelItem& item)
{
    QString error;
    if (!FLog || AppendEventLine(*FLog, item, error))
        return;
    // Closed at the first failure: one report, and filtering goes on without the log.
    const QString fileName = FLog->FileName();
    FLog.reset();
    FSource.ReportError(QStringLiteral("Не удалось записать журнал фильтра в файл \"%1\": %2. Запись журнала прекращена.")
                            .arg(fileName, error));
}

void CFilterSvc::ReopenLogIfReplaced()
{
    const QString fileName = FLog ? FLog->FileName() : QString();
    QString error;
    if (ReopenEventLogIfReplaced(FLog, error) && !FLog)
        FSource.ReportError(QStringLiteral("Не удалось открыть журнал фильтра \"%1\": %2. Запись журнала прекращена.")
                                .arg(fileName, error));
}

void CFilterSvc::ItemsCleared()
{
    // Rows pointing into the live list are a tail of the entries; copy their items before
    // the live list frees them. All copies are made before any entry changes, so a failure
    // cannot leave a row half moved.
    size_t firstInSource = FEntries.size();
    while (firstInSource > 0 && FEntries[firstInSource - 1].InSource)
        --firstInSource;
    try {
        std::vector<std::unique_ptr<TVestrelItem>> copies;
        copies.reserve(FEntries.size() - firstInSource);
        for (size_t e = firstInSource; e < FEntries.size(); ++e)
            copies.push_back(TVestrelItem::CreateCopy(*FSource.GetItem(FEntries[e].Index)));
        FCopies.reserve(FCopies.size() + copies.size());
        for (size_t e = firstInSource, c = 0; e < FEntries.size(); ++e, ++c) {
            FEntries[e] = {int(FCopies.size()), false};
            FCopies.push_back(std::move(copies[c]));
        }
    } catch (...) {
        // Rows that could not be copied would point at freed items: they go instead.
        FEntries.resize(firstInSource);
        FSourceMap.clear();
        throw;
    }
    FSourceMap.clear();
    if (OnChanged)
        OnChanged(0, -1);
}

void CFilterSvc::SetLogFile(bool Enabled, const QString& FileName)
{
    // Told once the caller is done, as the capture log's failures are.
    if (const QString failure = SwitchEventLog(FLog, Enabled, FileName, TEventLogKind::Filter); !failure.isEmpty())
        FSource.ReportError(failure);
}
