#pragma once
// Logs that only ever hold whole lines: a line the file could not take whole is taken back,
// and a file found ending in part of a line (a full disk under an older build, a crash in
// mid-write) is cut back to its last line end before anything is appended after it, so
// that a reader going line by line reaches every later line.

// When the open file Handle ends in fewer than LineLength bytes after its last "\n" (or
// is shorter than LineLength with no "\n" at all), cuts them off: that much can only be
// part of a line. A longer tail is no line of this log and is left alone, as are files
// other than regular ones. 0, or the errno value of the failure.
int CutTrailingFragment(int handle, long lineLength);

// Writes Size bytes of Line at the end of Handle, opened for appending. When the file takes
// only part of them, that part is cut off again. 0, or the errno value of the failure
// (ENOSPC for a full disk).
int AppendWholeLine(int handle, const char* line, long size);
