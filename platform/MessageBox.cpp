#include "platform/MessageBox.h"

#include <QCoreApplication>

#include <vector>

namespace {

// Boxes run on the main thread only, so plain values do.
int openBoxes = 0;
std::vector<std::function<void()>> waiting;

void RunWaitingLater()
{
    if (waiting.empty() || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
        if (openBoxes > 0)
            return; // the box that opened meanwhile runs them when it closes
        const std::vector<std::function<void()>> calls = std::move(waiting);
        waiting.clear();
        for (const auto& call : calls)
            call();
    }, Qt::QueuedConnection);
}

} // namespace

int OpenMessageBoxes() { return openBoxes; }

void WhenNoMessageBox(std::function<void()> call)
{
    waiting.push_back(std::move(call));
    if (openBoxes == 0 && waiting.size() == 1)
        RunWaitingLater();
}

TOpenBoxScope::TOpenBoxScope() { ++openBoxes; }

TOpenBoxScope::~TOpenBoxScope()
{
    if (--openBoxes == 0)
        RunWaitingLater();
}
