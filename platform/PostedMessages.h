#pragma once
// A service's hidden message window: a QObject on the main thread that worker threads post
// numbered messages to. Each post gives exactly one handler call on the main thread;
// deleting the window drops whatever is still queued for it (payloads are freed).
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

constexpr int WM_APP_BASE = 0x8000;
constexpr int WM_CAPTUREEVENT = 0x8001;
constexpr int WM_SVCNOTIFY = 0x8002;
// A capture handle failed and was closed (its adapter went down or away).
constexpr int WM_CAPTURELOST = 0x8003;
constexpr int WM_TRAYNOTIFY = 0x800A;

class TPostedMessage : public QEvent {
public:
    TPostedMessage(int message, std::uintptr_t wParam, std::intptr_t lParam, std::shared_ptr<void> payload);

    static QEvent::Type EventTypeOf(int message);

    const int Message;
    const std::uintptr_t WParam;
    const std::intptr_t LParam;
    // What the message carries beyond its two numbers; owned by the message until the
    // handler takes it.
    std::shared_ptr<void> Payload;
};

class TMessageWindow : public QObject {
public:
    using Handler = std::function<void(TPostedMessage&)>;

    // Create on the main thread: that is where the handler runs.
    explicit TMessageWindow(Handler handler, QObject* parent = nullptr);

    // Safe from any thread.
    void Post(int message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
              std::shared_ptr<void> payload = nullptr);

    // Handles, on the calling (main) thread, every message of this number still queued.
    void Drain(int message);

protected:
    bool event(QEvent* event) override;

private:
    Handler FHandler;
};
