#include "platform/linux_FileText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int ReadWholeFile(const std::string& path, std::string& text)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    // /proc files report size 0, so read until the end rather than by the stated size.
    // Large reads let the kernel hand out many rows under one lock, so a table that
    // changes meanwhile still comes out as whole lines and near one moment.
    constexpr std::size_t kChunk = 65536;
    std::size_t used = 0;
    int error = 0;
    for (;;) {
        text.resize(used + kChunk);
        const ssize_t got = ::read(fd, text.data() + used, kChunk);
        if (got > 0) {
            used += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno != 0 ? errno : EIO;
        break;
    }
    text.resize(error != 0 ? 0 : used);
    ::close(fd);
    return error;
}
