#include "capture/MonitoringSvc.h"

#include "capture/EventLogFile.h"

#include "capture/MonitoringThread.h"
#include "platform/Errors.h"
#include "platform/PacketSocket.h"
#include "platform/PostedMessages.h"

#include <QFile>
#include <QIODevice>
#include <QtGlobal>

#include <algorithm>
#include <thread>

CMonitoringSvc::CMonitoringSvc(TVestrelInterfaces* Interfaces, CComputerResolutionSvc* Computers,
                               CPhysResolutionSvc* Phys, TMonitoringPlatform platform)
    : Interfaces(Interfaces), Computers(Computers), Phys(Phys), FPlatform(std::move(platform))
{
    FWnd = std::make_unique<TMessageWindow>([this](TPostedMessage& message) { WndProc(message); });
}

CMonitoringSvc::~CMonitoringSvc()
{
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
    if (!FThread)
        FThread = TMonitoringThread::Create(*this);
    FActive = true;
}

void CMonitoringSvc::Stop()
{
    if (!FActive)
        return;
    if (FThread) {
        FThread->Shutdown();
        FThread.reset();
    }
    FActive = false;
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
}

namespace {

// Event lines read from a stream in blocks and parsed on a few threads at once: lines have
// one fixed length, so each thread knows where its lines start. Items come in file order
// up to the first line that cannot be read. Items of one block share one text per address.
std::vector<std::unique_ptr<TVestrelItem>> ReadEventLines(QIODevice& stream)
{
    constexpr qint64 kBlockLines = 1 << 16;
    constexpr std::size_t kSliceLines = 8192;
    std::vector<std::unique_ptr<TVestrelItem>> read;
    for (;;) {
        const QByteArray block = stream.read(kBlockLines * kEventLineLength);
        const std::size_t size = std::size_t(block.size());
        const std::size_t lines = (size + kEventLineLength - 1) / kEventLineLength;
        if (lines == 0)
            break;
        std::vector<std::unique_ptr<TVestrelItem>> items(lines);
        auto parse = [&](std::size_t first, std::size_t last) {
            std::unordered_map<IP4, QString> texts;
            auto share = [&](IP4 address, QString& name) {
                auto [it, added] = texts.try_emplace(address);
                if (added)
                    it->second = IPToStr(address);
                if (name == it->second)
                    name = it->second;
            };
            for (std::size_t i = first; i < last; ++i) {
                const std::size_t at = i * kEventLineLength;
                // The last line may lack its line end, not its columns.
                if (size - at < std::size_t(kEventLineColumns))
                    return;
                auto item = std::make_unique<TVestrelItem>();
                if (!item->ParseColumns(block.constData() + at))
                    return;
                share(item->SourceIP, item->SourceName);
                share(item->DestIP, item->DestName);
                items[i] = std::move(item);
            }
        };
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t slices = std::min<std::size_t>({cores, 8, std::max<std::size_t>(1, lines / kSliceLines)});
        std::vector<std::thread> threads;
        for (std::size_t t = 1; t < slices; ++t)
            threads.emplace_back(parse, lines * t / slices, lines * (t + 1) / slices);
        parse(0, lines / slices);
        for (std::thread& thread : threads)
            thread.join();
        for (auto& item : items) {
            if (!item)
                return read;
            read.push_back(std::move(item));
        }
        if (size < std::size_t(kBlockLines * kEventLineLength))
            break;
    }
    return read;
}

} // namespace

void CMonitoringSvc::LoadFromStream(QIODevice& stream)
{
    const int first = Count();
    // Each line read goes in front of those read before it; gathering them and appending
    // in reverse gives the same order without moving the list once per line.
    std::vector<std::unique_ptr<TVestrelItem>> read = ReadEventLines(stream);
    if (read.empty())
        return;
    FItems.reserve(FItems.size() + read.size());
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        FItems.push_back(std::move(*it));
    NotifyAdded(first, Count() - 1);
}

void CMonitoringSvc::ClearAndLoad(QIODevice& stream)
{
    Clear();
    LoadFromStream(stream);
}

void CMonitoringSvc::SetLogFile(bool Enabled, const QString& FileName)
{
    FLog.reset();
    if (!Enabled)
        return;
    QString error;
    FLog = OpenEventLogFile(FileName, error);
    if (!FLog)
        ShowError(Exception(QStringLiteral("Cannot open the capture log \"%1\": %2").arg(FileName, error).toStdString()));
}

void CMonitoringSvc::WndProc(TPostedMessage& message)
{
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
    if (!FItems.empty()) {
        const TVestrelItem& last = *FItems.back();
        // An error reply names nothing: it carries the name of the request before it.
        if (item->Failed && item->Resource.isEmpty())
            item->Resource = last.Resource;
        if (item->SameAs(last, true))
            return;
    }
    ShareAddressNames(*item);
    FillNamesAndMACs(*item);
    FItems.push_back(std::move(item));
    const int index = Count() - 1;
    // The item is in the list whatever the log does, so the listeners hear of it even when
    // the write fails; the failure is reported after them.
    std::exception_ptr logFailure;
    if (FLog) {
        try {
            FItems.back()->SaveToStream(*FLog);
        } catch (...) {
            logFailure = std::current_exception();
        }
    }
    NotifyAdded(index, index);
    if (logFailure)
        std::rethrow_exception(logFailure);
}
