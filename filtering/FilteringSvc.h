#pragma once
// The filtered journal: the live events that passed the filter's constraint set while the
// filter was on, kept across clears of the live list, with its own log.
#include "capture/MonitoringSvc.h"
#include "filtering/uItemConstraints.h"

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TEventLog;

// InSource: Index is a live-list index; else an index into the service's own copies.
struct TFilterEntry {
    int Index = 0;
    bool InSource = false;
};

class CFilterSvc : public IMonitoringListener {
public:
    // Registers with Source at once and stays registered until it goes, on or off: it
    // must see every clear of the live list before the live items are freed.
    explicit CFilterSvc(CMonitoringSvc& Source);
    ~CFilterSvc() override;

    CFilterSvc(const CFilterSvc&) = delete;
    CFilterSvc& operator=(const CFilterSvc&) = delete;

    CMonitoringSvc& Source() const { return FSource; }
    bool Active() const { return FActive; }
    // On: new live items are matched; off: they are never looked at, not even later.
    void SetActive(bool Value);
    // How many times the filter went on or off, so that the settings can tell whether the
    // user switched it since they were read.
    int Switches() const { return FSwitches; }

    int Count() const { return int(FEntries.size()); }
    // The item of row Index; the service (or the live list) keeps owning it. Raises
    // EListError outside 0..Count-1.
    TVestrelItem* GetItem(int Index) const;
    const TFilterEntry& Entry(int Index) const;
    // Empties the filtered journal; OnClear first, while the rows still exist.
    void Clear();

    // Whether live index SourceIndex has a row.
    bool InFilter(int SourceIndex) const { return FSourceMap.find(SourceIndex) != FSourceMap.end(); }

    // Closes the log; when Enabled, appends each new row's event line to FileName (created
    // when missing), one write per line, readable by others meanwhile. A file that cannot
    // be opened leaves the log off and is reported with its name and the system's reason.
    // The first line that cannot be written closes the log, and the failure is reported
    // once with the file's name and the system's reason.
    void SetLogFile(bool Enabled, const QString& FileName);
    bool LogActive() const { return FLog != nullptr; }
    // After a save renamed a file over the log's name, the log appends to that new file.
    void ReopenLogIfReplaced();

    // Edited in place; changes count for live items that arrive afterwards.
    TItemConstraints& Constraints() { return FConstraints; }
    const TItemConstraints& Constraints() const { return FConstraints; }

    // Rows First..Last were appended; (0, -1) after the live list was cleared.
    std::function<void(int First, int Last)> OnChanged;
    // The rows are about to go.
    std::function<void()> OnClear;

    // IMonitoringListener
    void ItemsAdded(int First, int Last) override;
    void ItemsCleared() override;

private:
    void WriteLog(const TVestrelItem& item);

    CMonitoringSvc& FSource;
    bool FActive = false;
    int FSwitches = 0;
    std::vector<TFilterEntry> FEntries;
    // Live index -> row, for exactly the rows that point into the live list.
    std::unordered_map<int, int> FSourceMap;
    std::vector<std::unique_ptr<TVestrelItem>> FCopies;
    TItemConstraints FConstraints;
    std::unique_ptr<TEventLog> FLog;
};
