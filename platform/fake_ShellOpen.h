#pragma once
// Records what it was asked to open and answers with Result.
#include "platform/ShellOpen.h"

#include <QStringList>

class FakeShellOpen final : public IShellOpen {
public:
    bool Open(const QString& target) override;

    QStringList Opened;
    bool Result = true;
};
