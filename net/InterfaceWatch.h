#pragma once
// Follows the system's word on adapter changes from the main loop: when a notice that
// something changed arrives, one call of OnChanged follows a moment later for the whole
// burst (an adapter that comes back announces its link, its state and its address one after
// the other). Nothing runs while nothing changes: no timer is armed then. Main thread.
#include "platform/InterfaceChanges.h"

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

class TInterfaceWatch {
public:
    // How long after the first notice of a burst OnChanged is called.
    static constexpr std::chrono::milliseconds kSettle {200};

    // Changes must outlive the watch.
    TInterfaceWatch(IInterfaceChanges& changes, std::function<void()> onChanged);
    ~TInterfaceWatch();
    TInterfaceWatch(const TInterfaceWatch&) = delete;
    TInterfaceWatch& operator=(const TInterfaceWatch&) = delete;

    // False when the system gives no word (the socket could not be had).
    bool Watching() const { return FNotifier != nullptr; }
    // Why not: the system's error number (0 when it is not known).
    int Error() const { return FChanges.Error(); }

private:
    void NoticesCame();

    IInterfaceChanges& FChanges;
    std::function<void()> FOnChanged;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::unique_ptr<QTimer> FSettle;
};
