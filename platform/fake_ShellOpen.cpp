/*
 * Every target is recorded, even when Result reports failure.
 */
#include "platform/fake_ShellOpen.h"

bool FakeShellOpen::Open(const QString& target)
{
    Opened.append(target);
    return Result;
}
