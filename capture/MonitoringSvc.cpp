#include "capture/MonitoringSvc.h"

#include "capture/EventLogFile.h"

#include "capture/MonitoringThread.h"
#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "platform/PacketSocket.h"
#include "platform/PostedMessages.h"

#include <QFile>
#include <QIODevice>
#include <QPointer>
#include <QtGlobal>

#include <algorithm>

CMonitoringSvc::CMonitoringSvc(TVestrelInterfaces* Interfaces, CComputerResolutionSvc* Computers,
                               CPhysResolutionSvc* Phys, TMonitoringPlatform platform)
    : Interfaces(Interfaces), Computers(Computers), Phys(Phys), FPlatform(std::move(platform))
{
    FWnd = std::make_unique<TMessageWindow>([this](TPostedMessage& message) { WndProc(message); });
}

CMonitoringSvc::~CMonitoringSvc()
{
    // Whoever listens may be going too.
    OnCaptureChange = nullptr;
    Stop();
    // Whatever is still queued for the window goes with it, payloads freed.
    FWnd.reset();
    FListeners.clear();
    FItems.clear();
    FLog.reset();
}

void CMonitoringSvc::Start()
{
    if (FActive)
        return;
    FLastLosses = {};
    if (!FThread)
        FThread = TMonitoringThread::Create(*this);
    if (FThread->NoneOpened()) {
        // Nothing would be captured: the window must not say that capture runs.
        FThread->Shutdown();
        FLastLosses = CaptureLosses();
        FThread.reset();
        return;
    }
    FActive = true;
    CaptureChanged();
}

CMonitoringSvc::TCaptureLosses CMonitoringSvc::CaptureLosses() const
{
    if (!FThread)
        return FLastLosses;
    return TCaptureLosses {FThread->KernelDrops(), FThread->EventsDropped()};
}

void CMonitoringSvc::Stop()
{
    if (!FActive)
        return;
    if (FThread) {
        FThread->Shutdown();
        FLastLosses = CaptureLosses();
        FThread.reset();
    }
    FActive = false;
    CaptureChanged();
}

void CMonitoringSvc::CaptureChanged() const
{
    if (OnCaptureChange)
        OnCaptureChange();
}

std::vector<CMonitoringSvc::TUncapturedAdapter> CMonitoringSvc::UncapturedAdapters() const
{
    std::vector<TUncapturedAdapter> result;
    if (!FActive || !FThread || !Interfaces)
        return result;
    using TReason = TUncapturedAdapter::TReason;
    for (const QString& name : Interfaces->AbsentSelected())
        result.push_back({name, TReason::Absent});
    const std::vector<QString> open = FThread->CaptureDevices();
    const std::vector<QString> failed = FThread->FailedDevices();
    for (int i = 0; i < Interfaces->Count(); ++i) {
        TIfaceInfo info;
        Interfaces->GetInterface(i, info);
        if (!info.Selected || std::find(open.begin(), open.end(), info.DeviceName) != open.end())
            continue;
        TReason reason = TReason::Failed;
        if (info.OperStatus < IF_OPER_STATUS_CONNECTED)
            reason = TReason::NotConnected;
        else if (info.Addresses.empty())
            reason = TReason::NoAddress;
        else if (std::find(failed.begin(), failed.end(), info.DeviceName) == failed.end())
            continue; // being opened at this moment
        result.push_back({info.Name, reason});
    }
    return result;
}

TVestrelItem* CMonitoringSvc::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
    return FItems[static_cast<std::size_t>(index)].get();
}

void CMonitoringSvc::AddListener(IMonitoringListener* listener)
{
    if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
        FListeners.push_back(listener);
}

void CMonitoringSvc::RemoveListener(IMonitoringListener* listener)
{
    FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}


void CMonitoringSvc::CallListeners(const std::function<void(IMonitoringListener&)>& call)
{
    // A listener may add or remove listeners while it is called: walk a copy, and skip
    // any that has gone meanwhile.
    const std::vector<IMonitoringListener*> snapshot = FListeners;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (std::find(FListeners.begin(), FListeners.end(), *it) == FListeners.end())
            continue;
        try {
            call(**it);
        } catch (const std::exception& error) {
            ShowError(error);
        } catch (...) {
            ShowError(Exception("Unknown error in a listener"));
        }
    }
}

void CMonitoringSvc::ShareAddressNames(TVestrelItem& item)
{
    // Bounded: a flood of distinct addresses must not grow it without end.
    if (FAddressTexts.size() > 65536)
        FAddressTexts.clear();
    auto share = [this](IP4 address, QString& name) {
        auto [it, added] = FAddressTexts.try_emplace(address);
        if (added)
            it->second = IPToStr(address);
        if (name == it->second)
            name = it->second;
    };
    share(item.SourceIP, item.SourceName);
    share(item.DestIP, item.DestName);
}

void CMonitoringSvc::NotifyAdded(int First, int Last)
{
    CallListeners([First, Last](IMonitoringListener& listener) { listener.ItemsAdded(First, Last); });
}

void CMonitoringSvc::Clear()
{
    CallListeners([](IMonitoringListener& listener) { listener.ItemsCleared(); });
    if (OnBeforeClear)
        OnBeforeClear();
    FItems.clear();
    // A reply after the clear names only what its connection asks from then on.
    FConnectionResources.Clear();
}

TEventFileRead CMonitoringSvc::LoadFromStream(QIODevice& stream)
{
    const int first = Count();
    // Each line read goes in front of those read before it; gathering them and appending
    // in reverse gives the same order without moving the list once per line.
    std::vector<std::unique_ptr<TVestrelItem>> read;
    const TEventFileRead result = ReadEventLines(stream, read);
    if (read.empty())
        return result;
    FItems.reserve(FItems.size() + read.size());
    // The reader has given items of one address one name text already.
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        FItems.push_back(std::move(*it));
    NotifyAdded(first, Count() - 1);
    return result;
}

TEventFileRead CMonitoringSvc::ClearAndLoad(QIODevice& stream)
{
    Clear();
    return LoadFromStream(stream);
}

void CMonitoringSvc::SetLogFile(bool Enabled, const QString& FileName)
{
    // Told once the caller is done: a start-up applying its options goes on to capture.
    if (const QString failure = SwitchEventLog(FLog, Enabled, FileName, TEventLogKind::Capture); !failure.isEmpty())
        ReportError(failure);
}

void CMonitoringSvc::ReopenLogIfReplaced()
{
    const QString fileName = FLog ? FLog->FileName() : QString();
    QString error;
    if (ReopenEventLogIfReplaced(FLog, error) && !FLog)
        ReportError(QStringLiteral("Не удалось открыть журнал событий \"%1\": %2. Запись журнала прекращена.")
                        .arg(fileName, error));
}

void CMonitoringSvc::ReportError(const QString& text)
{
    if (!FWnd)
        return;
    FReports.push_back(text);
    if (FReports.size() == 1)
        QMetaObject::invokeMethod(FWnd.get(), [this] { ShowReports(); }, Qt::QueuedConnection);
}

void CMonitoringSvc::ShowReports()
{
    // Not inside a box that is open elsewhere in the program: after it closes.
    if (OpenMessageBoxes() > 0) {
        WhenNoMessageBox([window = QPointer<TMessageWindow>(FWnd.get()), this] {
            if (window)
                ShowReports();
        });
        return;
    }
    const std::vector<QString> reports = std::move(FReports);
    FReports.clear();
    for (const QString& report : reports)
        ShowErrorText(report);
}

void CMonitoringSvc::WndProc(TPostedMessage& message)
{
    if (message.Message == WM_CAPTURELOST) {
        CaptureChanged();
        return;
    }
    if (message.Message != WM_CAPTUREEVENT)
        return;
    // The record is freed with the last reference to it, however handling ends.
    const std::shared_ptr<void> payload = std::move(message.Payload);
    if (!payload)
        return;
    auto handle = [this](const TCaptureEvent& record) {
        try {
            HandleCaptureEvent(record);
        } catch (const std::exception& error) {
            ShowError(error);
        } catch (...) {
            ShowError(Exception("Unknown error while handling a captured event"));
        }
    };
    if (message.WParam == kCaptureBatch) {
        for (const TCaptureEvent* record : static_cast<const TCaptureBatch*>(payload.get())->Records)
            handle(*record);
    } else {
        handle(*static_cast<const TCaptureEvent*>(payload.get()));
    }
}

void CMonitoringSvc::HandleCaptureEvent(const TCaptureEvent& record)
{
    std::unique_ptr<TVestrelItem> item = TVestrelItem::Create(record);
    // An error reply names nothing: it carries the name its own connection used last, which
    // is normally the request it answers, whatever other clients sent meanwhile.
    const TConnectionKey connection = TConnectionKey::Of(record);
    if (item->Failed && item->Resource.isEmpty())
        item->Resource = FConnectionResources.Latest(connection);
    FConnectionResources.Remember(connection, item->Resource);
    if (!FItems.empty() && item->SameAs(*FItems.back(), true))
        return;
    ShareAddressNames(*item);
    FillNamesAndMACs(*item);
    FItems.push_back(std::move(item));
    const int index = Count() - 1;
    // The item is in the list whatever the log does. A log that failed once is closed, so a
    // full disk gives one report, not one per event.
    QString error;
    if (FLog && !AppendEventLine(*FLog, *FItems.back(), error)) {
        const QString fileName = FLog->FileName();
        FLog.reset();
        ReportError(QStringLiteral("Не удалось записать журнал событий в файл \"%1\": %2. Запись журнала прекращена.")
                        .arg(fileName, error));
    }
    NotifyAdded(index, index);
}
