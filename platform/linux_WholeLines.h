#pragma once
// Logs that only ever hold whole lines: a line the file could not take whole is taken back,
// and a fragment a writer of the log left at its end (a full disk under an older build, a
// crash in mid-write) is cut off before anything is appended after it, so that a reader
// going line by line reaches every later line. Nothing else is ever cut: a log may be
// pointed at any file, and its bytes are the user's.
#include <functional>

// The lines of a log of lines of one length, as their writer knows them.
struct TFixedLines {
    // A line's bytes, its closing "\r\n" included.
    long Length = 0;
    // Whether Length bytes, ending in "\r\n" with no other "\n", are a line of the log.
    std::function<bool(const char* line)> IsLine;
    // Whether Size bytes (fewer than Length, no "\n") can be the start of a line of the log.
    std::function<bool(const char* part, long size)> CanBeginLine;
};

// Cuts off the end of the open file Handle when it is such a start of a line and follows
// whole lines of the log (the last kCheckedLines of them, or all when fewer, are looked
// at). Any other file keeps every byte: one without a whole line of the log before the
// tail, a tail after lines of another kind, devices and pipes. 0, or the errno value of
// the failure.
int CutTrailingFragment(int handle, const TFixedLines& lines);
constexpr long kCheckedLines = 64;

// Writes Size bytes of Line at the end of Handle, opened for appending. When the file takes
// only part of them, that part is cut off again. 0, or the errno value of the failure
// (ENOSPC for a full disk).
int AppendWholeLine(int handle, const char* line, long size);
