#pragma once
// A message box double that behaves as a real modal box does: while it is open the event
// loop runs (posted events, timers), and it counts as an open box of the program. It
// records every box and how deeply boxes were ever nested.
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

class EventLoopMessageBox final : public IMessageBox {
public:
    TMsgResult Show(const QString& text, const QString&, TMsgButtons, TMsgIcon) override
    {
        const TOpenBoxScope open;
        Texts << text;
        ++Depth;
        MaxDepth = std::max(MaxDepth, Depth);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        --Depth;
        return TMsgResult::Ok;
    }

    QStringList Texts;
    int Depth = 0;
    int MaxDepth = 0;
};
