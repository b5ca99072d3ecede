#pragma once
// Logs that only ever hold whole lines: a line the file could not take whole is taken back,
// and a file found ending in part of a line (a full disk under an older build, a crash in
// mid-write) is cut back to its last line end before anything is appended after it, so
// that a reader going line by line reaches every later line.

// Cuts the open file Handle back to just after its last "\n" (to empty when it has none).
// Files other than regular ones are left alone. 0, or the errno value of the failure.
int CutToLastLineEnd(int handle);

// Writes Size bytes of Line at the end of Handle, opened for appending. When the file takes
// only part of them, that part is cut off again. 0, or the errno value of the failure
// (ENOSPC for a full disk).
int AppendWholeLine(int handle, const char* line, long size);
