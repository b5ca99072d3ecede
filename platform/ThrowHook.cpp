// Exception tracking: our own __cxa_throw stands in front of the C++ runtime's, so every
// throw in the process (ours, Qt's, the standard library's calls through the dynamic
// linker) passes here first. It hands the exception to the crash log while tracking is
// on, then forwards to the runtime's implementation, which does the real work.
#include "platform/CrashLog.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

// Present only in sanitizer builds: the runtime must unpoison the stack the throw unwinds,
// which its own interceptor of __cxa_throw would have done.
extern "C" void __asan_handle_no_return() __attribute__((weak));

namespace {

// The compiler's own declaration takes the type as void*.
using ThrowFunction = void (*)(void*, void*, void (*)(void*));

std::atomic<ThrowFunction> gRealThrow {nullptr};

ThrowFunction RealThrow()
{
    ThrowFunction real = gRealThrow.load(std::memory_order_acquire);
    if (!real) {
        real = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
        if (!real)
            std::abort();
        gRealThrow.store(real, std::memory_order_release);
    }
    return real;
}

// Resolved before main, so the first throw does not have to look it up.
[[maybe_unused]] const bool gResolved = (RealThrow(), true);

}  // namespace

bool ThrowHookPresent() noexcept
{
    return gRealThrow.load(std::memory_order_acquire) != nullptr || RealThrow() != nullptr;
}

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*))
{
    if (ExceptionTrackingActive())
        LogRaisedException(static_cast<std::type_info*>(type), object, 1);
    if (__asan_handle_no_return)
        __asan_handle_no_return();
    RealThrow()(object, type, destructor);
    std::abort();  // the runtime's __cxa_throw does not return
}
