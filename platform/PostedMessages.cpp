/*
 * Passes numbered messages from any thread to a handler on the window's thread: Post queues each
 * as a TPostedMessage event, event() hands it to the handler, and Drain delivers at once those of
 * one number still queued.
 */
#include "platform/PostedMessages.h"

#include <QCoreApplication>

TPostedMessage::TPostedMessage(int message, std::uintptr_t wParam, std::intptr_t lParam,
                               std::shared_ptr<void> payload)
    : QEvent(EventTypeOf(message)), Message(message), WParam(wParam), LParam(lParam),
      Payload(std::move(payload))
{
}

QEvent::Type TPostedMessage::EventTypeOf(int message)
{
    // For example WM_CAPTURELOST (0x8003) becomes QEvent::User + 3, giving each message number its
    // own event type for Drain to select.
    return static_cast<QEvent::Type>(QEvent::User + (message - WM_APP_BASE));
}

TMessageWindow::TMessageWindow(Handler handler, QObject* parent)
    : QObject(parent), FHandler(std::move(handler))
{
}

void TMessageWindow::Post(int message, std::uintptr_t wParam, std::intptr_t lParam,
                          std::shared_ptr<void> payload)
{
    QCoreApplication::postEvent(this, new TPostedMessage(message, wParam, lParam, std::move(payload)));
}

void TMessageWindow::Drain(int message)
{
    QCoreApplication::sendPostedEvents(this, TPostedMessage::EventTypeOf(message));
}

bool TMessageWindow::event(QEvent* event)
{
    if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) {
        if (auto* message = dynamic_cast<TPostedMessage*>(event)) {
            if (FHandler)
                FHandler(*message);
            // Accepted even with no handler, so the message counts as handled and goes no further.
            return true;
        }
    }
    return QObject::event(event);
}
