#include "net/InterfaceWatch.h"

#include <QSocketNotifier>
#include <QTimer>

TInterfaceWatch::TInterfaceWatch(IInterfaceChanges& changes, std::function<void()> onChanged)
    : FChanges(changes), FOnChanged(std::move(onChanged)), FSettle(std::make_unique<QTimer>())
{
    FSettle->setSingleShot(true);
    FSettle->setInterval(kSettle);
    // Not restarted by later notices: a steady stream of them still gets a call this often.
    QObject::connect(FSettle.get(), &QTimer::timeout, [this] {
        // What came meanwhile is covered by the call below.
        FChanges.Take();
        if (FNotifier)
            FNotifier->setEnabled(true);
        if (FOnChanged)
            FOnChanged();
    });
    if (FChanges.Descriptor() < 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(FChanges.Descriptor(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { NoticesCame(); });
}

TInterfaceWatch::~TInterfaceWatch() = default;

void TInterfaceWatch::NoticesCame()
{
    // Everything is read each time, or the descriptor would stay readable and wake the loop
    // again at once. Once a call is due, the rest of the burst waits in the socket until then
    // instead of waking the loop notice by notice (containers make links by the dozen).
    if (FChanges.Take() && !FSettle->isActive()) {
        FSettle->start();
        FNotifier->setEnabled(false);
    }
}
