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
    // again at once.
    if (FChanges.Take() && !FSettle->isActive())
        FSettle->start();
}
