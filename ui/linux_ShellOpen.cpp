/*
 * Opens a path or address by turning it into a URL and handing it to the desktop; returns false if
 * either step fails.
 */
#include "ui/linux_ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

bool LinuxShellOpen::Open(const QString& target)
{
    const QUrl url = QUrl::fromUserInput(target);
    return url.isValid() && QDesktopServices::openUrl(url);
}

LinuxShellOpen& LinuxShellOpen::Instance()
{
    static LinuxShellOpen instance;
    return instance;
}
