#include "platform/linux_WholeLines.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

int CutTrailingFragment(int handle, long lineLength)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode) || info.st_size == 0 || lineLength <= 0)
        return 0;
    std::vector<char> tail(static_cast<std::size_t>(std::min<off_t>(info.st_size, lineLength)));
    const off_t start = info.st_size - static_cast<off_t>(tail.size());
    ssize_t got = -1;
    do
        got = ::pread(handle, tail.data(), tail.size(), start);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno;
    if (static_cast<std::size_t>(got) != tail.size())
        return EIO;  // the file shrank meanwhile: nothing sound to cut
    const auto lineEnd = std::find(tail.rbegin(), tail.rend(), '\n');
    if (lineEnd == tail.rbegin())
        return 0;
    off_t keep = 0;
    if (lineEnd != tail.rend())
        keep = start + static_cast<off_t>(tail.rend() - lineEnd);
    else if (info.st_size >= lineLength)
        return 0;
    return ::ftruncate(handle, keep) == 0 ? 0 : errno;
}

int AppendWholeLine(int handle, const char* line, long size)
{
    long done = 0;
    off_t lineStart = -1;
    while (done < size) {
        const ssize_t written = ::write(handle, line + done, static_cast<size_t>(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that takes nothing without an error gives no reason: a full disk is
            // the one way a file does that.
            const int reason = written < 0 ? errno : ENOSPC;
            if (lineStart >= 0)
                ::ftruncate(handle, lineStart);
            return reason;
        }
        // Only a short write costs more calls. Appending moves the offset to the end
        // first: where this part ended, less its length, is where the line began (no
        // offset on a pipe: nothing to take back there).
        if (done == 0 && written < size) {
            const off_t after = ::lseek(handle, 0, SEEK_CUR);
            if (after >= written)
                lineStart = after - written;
        }
        done += written;
    }
    return 0;
}
