#include "platform/linux_WholeLines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether Bytes hold Count whole lines of the log, one after another.
bool WholeLines(const char* bytes, long count, const TFixedLines& lines)
{
    const long length = lines.Length;
    for (long i = 0; i < count; ++i) {
        const char* line = bytes + i * length;
        if (line[length - 2] != '\r' || line[length - 1] != '\n' || std::memchr(line, '\n', length - 1) != nullptr
            || !lines.IsLine(line))
            return false;
    }
    return true;
}

} // namespace

int CutTrailingFragment(int handle, const TFixedLines& lines)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return errno;
    const long length = lines.Length;
    if (!S_ISREG(info.st_mode) || length < 2)
        return 0;
    const off_t fragment = info.st_size % length;
    const off_t whole = info.st_size / length;
    if (fragment == 0 || whole == 0)
        return 0;
    const long checked = static_cast<long>(std::min<off_t>(whole, kCheckedLines));
    std::vector<char> tail(static_cast<std::size_t>(checked * length + fragment));
    const off_t start = info.st_size - static_cast<off_t>(tail.size());
    ssize_t got = -1;
    do
        got = ::pread(handle, tail.data(), tail.size(), start);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno;
    if (static_cast<std::size_t>(got) != tail.size())
        return EIO;  // the file shrank meanwhile: nothing sound to cut
    const char* part = tail.data() + checked * length;
    if (std::memchr(part, '\n', static_cast<std::size_t>(fragment)) != nullptr || !lines.CanBeginLine(part, fragment)
        || !WholeLines(tail.data(), checked, lines))
        return 0;
    // Another writer's lines after the fragment are not cut with it.
    struct stat now {};
    if (::fstat(handle, &now) != 0)
        return errno;
    if (now.st_size != info.st_size)
        return 0;
    return ::ftruncate(handle, info.st_size - fragment) == 0 ? 0 : errno;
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
