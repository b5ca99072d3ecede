#pragma once
// Memory for large tables read at random (sort keys): blocks of a few megabytes or more
// sit on large pages where the system offers them, so reads all over a table do not miss
// the address translation cache at nearly every step. Smaller blocks are plain, on cache
// line boundaries.
#include <cstddef>

void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes);
