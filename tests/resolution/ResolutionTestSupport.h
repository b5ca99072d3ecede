#pragma once
// Shared by the computer-name service's tests: addresses from text and waiting for what
// the worker threads do, with the main thread's messages handled meanwhile.
#include "net/Addresses.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <thread>

inline IP4 Ip(const char* text)
{
    return StrToIP(QString::fromLatin1(text));
}

// True once the condition holds; false when the time runs out first.
template <class Condition>
bool WaitUntil(Condition condition, double seconds = 5.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline void SettleFor(double seconds)
{
    WaitUntil([] { return false; }, seconds);
}
