#pragma once
// The C library keeps the memory of freed small blocks for later use and hands back to the
// system only what lies at the very end of its heap. After a large set of small objects is
// freed at once (a closed window's events), this hands back every whole free page, so the
// memory counts as the system's again instead of the program's until it ends.
void ReturnFreedMemory();
