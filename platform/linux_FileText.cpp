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
    // /proc files report size 0, so read until the end rather than by the stated size;
    // the kernel hands out complete lines, so one pass gives a consistent table.
    char buffer[16384];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno != 0 ? errno : EIO;
        break;
    }
    ::close(fd);
    if (error != 0)
        text.clear();
    return error;
}
