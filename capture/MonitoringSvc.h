#pragma once
// The live event list: every captured or loaded event as a TVestrelItem, the capture log,
// and the listeners told of new and cleared events. Everything here runs on the main
// thread; the capture thread reaches the service only through WM_CAPTUREEVENT posted to
// its message window.
#include "capture/AdapterDrops.h"
#include "capture/ConnectionResources.h"
#include "capture/VestrelItem.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <unordered_map>
#include <memory>
#include <vector>

class TEventLog;
class QIODevice;
class CComputerResolutionSvc;
class CPhysResolutionSvc;
class IMessageBox;
class IPacketCapture;
class TMessageWindow;
class TMonitoringThread;
class TPostedMessage;
class TVestrelInterfaces;

// Told of new and cleared items of the live list. A subscriber registers itself with
// CMonitoringSvc::AddListener and removes itself before it goes.
class IMonitoringListener {
public:
    static constexpr const char* IID = "{2D5DF14E-BA29-457D-8E07-9A375CD3CEBC}";

    virtual ~IMonitoringListener() = default;
    // Items First..Last (inclusive) were appended; Last is the list's last index.
    virtual void ItemsAdded(int First, int Last) = 0;
    // The list is about to be emptied; its items are readable during the call only.
    virtual void ItemsCleared() = 0;
};

// The platform pieces the service and its capture thread use. Anything left unset falls
// back to a safe default: the Linux packet sockets, and boxes written to the Qt log.
struct TMonitoringPlatform {
    IPacketCapture* Capture = nullptr;
    // Modal box without owner (the capture socket set-up failure).
    IMessageBox* Boxes = nullptr;
    // The application's standard error box for an error that was caught and survived.
    std::function<void(const std::exception&)> ShowException;
};

class CMonitoringSvc {
public:
    // The three services are not owned and may be null where they are not needed (no
    // capture without Interfaces; no names without Computers; no MACs without Phys).
    CMonitoringSvc(TVestrelInterfaces* Interfaces, CComputerResolutionSvc* Computers, CPhysResolutionSvc* Phys,
                   TMonitoringPlatform platform = {});
    virtual ~CMonitoringSvc();

    CMonitoringSvc(const CMonitoringSvc&) = delete;
    CMonitoringSvc& operator=(const CMonitoringSvc&) = delete;

    TVestrelInterfaces* const Interfaces;
    CComputerResolutionSvc* const Computers;
    CPhysResolutionSvc* const Phys;

    // Capture: Start while running and Stop while stopped do nothing. Stop returns once
    // the thread has ended and every event it posted is in the list (and the log).
    // Start leaves capture stopped when adapters were selected and none of them could be
    // opened (the causes have been shown).
    void Start();
    void Stop();
    bool Active() const { return FActive; }

    // What capture lost since it last started: packets the kernel dropped for want of
    // buffer room on each adapter captured (a packet that several of them see counts on each
    // that dropped it), and events given up because the main thread fell too far behind.
    // Kept after Stop, restarted by Start.
    struct TCaptureLosses {
        std::vector<TAdapterDrops> KernelDrops;
        std::uint64_t EventsDropped = 0;
    };
    TCaptureLosses CaptureLosses() const;

    // A selected adapter that capture does not listen on while it runs, and why.
    struct TUncapturedAdapter {
        enum class TReason { Absent, NotConnected, NoAddress, Failed };
        QString Name;
        TReason Reason = TReason::Absent;
    };
    // Empty while capture is stopped.
    std::vector<TUncapturedAdapter> UncapturedAdapters() const;
    // Called on the main thread when what UncapturedAdapters gives may have changed: capture
    // started or stopped, the adapter list or its selection changed while it runs, a
    // capture failed.
    std::function<void()> OnCaptureChange;
    void CaptureChanged() const;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index 0 is the oldest; the list keeps owning the item. Raises outside 0..Count-1.
    TVestrelItem* GetItem(int index) const;

    // Listeners are told last registered first.
    void AddListener(IMonitoringListener* listener);
    void RemoveListener(IMonitoringListener* listener);
    const std::vector<IMonitoringListener*>& Listeners() const { return FListeners; }

    // Every listener's ItemsCleared, then OnBeforeClear, then the items are freed. The log
    // is not touched.
    void Clear();
    // Reads event lines up to the first that cannot be read; a file saved newest first
    // ends up oldest first after the items already there. One ItemsAdded for them all.
    // The result tells how many were read and where reading stopped.
    TEventFileRead LoadFromStream(QIODevice& stream);
    TEventFileRead ClearAndLoad(QIODevice& stream);
    void NotifyAdded(int First, int Last);

    // Closes the current log; when Enabled, appends captured items to FileName (created
    // when missing), one write per line. A file that cannot be opened leaves the log off
    // and is reported with its name and the system's reason.
    // The first line that cannot be written closes the log, and the failure is reported
    // once with the file's name and the system's reason.
    void SetLogFile(bool Enabled, const QString& FileName);
    bool LogActive() const { return FLog != nullptr; }
    // After a save renamed a file over the log's name, the log appends to that new file.
    void ReopenLogIfReplaced();

    // Called on every clear of the live list, whoever listens, right before the items are
    // freed: for holders of item pointers that are not always registered listeners.
    std::function<void()> OnBeforeClear;

    // The hidden window the capture thread posts WM_CAPTUREEVENT to.
    TMessageWindow* Wnd() const { return FWnd.get(); }
    // Handles one message of the hidden window; WM_CAPTUREEVENT carries the record as its
    // payload, which is freed however the handling ends.
    void WndProc(TPostedMessage& message);

    const TMonitoringPlatform& Platform() const { return FPlatform; }
    // The capture thread while capture runs (for tests and measurements).
    TMonitoringThread* Thread() const { return FThread.get(); }

    // Shows an error that was caught and survived in the standard error box. While a box
    // of the service is open, the next waits for it to close: the boxes never nest.
    void ShowError(const std::exception& error) const;
    // The same box once the message being handled is done, so a batch of events is never
    // held up half way by a box.
    void ReportError(const QString& text);
    // A modal box without owner, through the platform's message boxes.
    void ShowMessageBox(const QString& text, const QString& caption) const;
    // The capture sockets the thread uses: the platform's, or the Linux ones.
    IPacketCapture& PacketCapture();

private:
    void HandleCaptureEvent(const TCaptureEvent& record);
    void FillNamesAndMACs(TVestrelItem& item);
    void CallListeners(const std::function<void(IMonitoringListener&)>& call);
    // Items named by their addresses share one text per address.
    void ShareAddressNames(TVestrelItem& item);
    void ShowErrorText(const QString& text) const;
    void ShowErrorBox(const std::exception& error) const;
    void ShowReports();

    TMonitoringPlatform FPlatform;
    std::unique_ptr<IPacketCapture> FOwnCapture;
    bool FActive = false;
    std::unique_ptr<TMonitoringThread> FThread;
    TCaptureLosses FLastLosses;
    std::unique_ptr<TMessageWindow> FWnd;
    std::vector<std::unique_ptr<TVestrelItem>> FItems;
    std::vector<IMonitoringListener*> FListeners;
    std::unique_ptr<TEventLog> FLog;
    std::unordered_map<IP4, QString> FAddressTexts;
    TConnectionResources FConnectionResources;
    mutable bool FBoxOpen = false;
    mutable std::deque<QString> FWaitingBoxes;
    std::vector<QString> FReports;
};
