/*
 * Allocates through aligned operator new, choosing the alignment from the size, and on Linux
 * advises huge pages for the large blocks.
 */
#include "platform/LargeBlocks.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kCacheLine = 64;

// From 2 MiB up a block is aligned to a large page. A 5 MiB block gets 2 MiB alignment, and
// madvise covers its first 4 MiB, whole pages only.
std::size_t AlignmentFor(std::size_t bytes) { return bytes >= kLargePage ? kLargePage : kCacheLine; }

} // namespace

void* AllocateLargeBlock(std::size_t bytes)
{
    const std::size_t alignment = AlignmentFor(bytes);
    void* block = ::operator new(bytes, std::align_val_t(alignment));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: refused (no transparent large pages) it changes nothing.
    if (alignment == kLargePage)
        madvise(block, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes)
{
    // The alignment is derived again from bytes, so pass the size the block was allocated with; a
    // 3 MiB block was placed at 2 MiB alignment and must be freed with it.
    if (block)
        ::operator delete(block, std::align_val_t(AlignmentFor(bytes)));
}
