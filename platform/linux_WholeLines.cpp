#include "platform/linux_WholeLines.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kTailChunk = 4096;

}  // namespace

int CutToLastLineEnd(int handle)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        return 0;
    // Backwards a chunk at a time: a fragment is short, the file may be long.
    char chunk[kTailChunk];
    off_t end = info.st_size;
    while (end > 0) {
        const off_t start = end > kTailChunk ? end - kTailChunk : 0;
        const auto wanted = static_cast<size_t>(end - start);
        ssize_t got = -1;
        do
            got = ::pread(handle, chunk, wanted, start);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return errno;
        if (static_cast<size_t>(got) != wanted)
            return EIO;  // the file shrank under us: nothing sound to cut
        for (ssize_t i = got - 1; i >= 0; --i)
            if (chunk[i] == '\n') {
                const off_t keep = start + i + 1;
                if (keep == info.st_size)
                    return 0;
                return ::ftruncate(handle, keep) == 0 ? 0 : errno;
            }
        end = start;
    }
    return ::ftruncate(handle, 0) == 0 ? 0 : errno;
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
