#include "platform/fake_InterfaceChanges.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Models the notice socket with one nonblocking eventfd: Announce adds to its counter and makes
// the descriptor readable, and Take drains the whole count and reports whether a change was among
// it. The constructor that takes an error opens no descriptor, so Announce does nothing and Take
// and Pending report false.
FakeInterfaceChanges::FakeInterfaceChanges() : FEvent(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeInterfaceChanges::FakeInterfaceChanges(int subscribeError) : FError(subscribeError) {}

FakeInterfaceChanges::~FakeInterfaceChanges()
{
    if (FEvent >= 0)
        ::close(FEvent);
}

void FakeInterfaceChanges::Announce(bool change)
{
    if (FEvent < 0)
        return;
    // A change adds kChange and other notices add 1. Two plain notices and one change give 2^32 +
    // 2, which is at least kChange.
    const std::uint64_t add = change ? kChange : 1;
    while (::write(FEvent, &add, sizeof add) < 0 && errno == EINTR) {
    }
}

bool FakeInterfaceChanges::Take()
{
    ++FTakes;
    std::uint64_t count = 0;
    // Reading an eventfd takes its whole count and leaves it unreadable, as a drained socket.
    if (::read(FEvent, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
        return false;
    return count >= kChange;
}

bool FakeInterfaceChanges::Pending() const
{
    pollfd watch {FEvent, POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0;
}
