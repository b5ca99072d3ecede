#pragma once
// Test double of the adapter change notices: the test announces, and the descriptor (an
// eventfd) becomes readable as the kernel's socket would, until everything is taken.
#include "platform/InterfaceChanges.h"

class FakeInterfaceChanges final : public IInterfaceChanges {
public:
    FakeInterfaceChanges();
    // As a subscription the system refuses with the error number: no word ever comes.
    explicit FakeInterfaceChanges(int subscribeError);
    ~FakeInterfaceChanges() override;
    FakeInterfaceChanges(const FakeInterfaceChanges&) = delete;
    FakeInterfaceChanges& operator=(const FakeInterfaceChanges&) = delete;

    int Descriptor() const override { return FEvent; }
    int Error() const override { return FError; }
    bool Take() override;

    // Notices that come: Change ones announce a change of the list, the others (a capture
    // setting the promiscuous flag) do not. Safe from any thread.
    void Announce(bool change = true);
    // How often Take was called, and whether notices wait unread.
    int Takes() const { return FTakes; }
    bool Pending() const;

private:
    int FEvent = -1;
    int FError = 0;
    // Change notices are counted from 1 << 32 up, the others from 1 up, in one counter.
    static constexpr unsigned long long kChange = 1ull << 32;
    int FTakes = 0;
};
