#pragma once
// Message boxes as Qt widgets. Modal over the whole application; no owner window.
#include "platform/MessageBox.h"

class LinuxMessageBox final : public IMessageBox {
public:
    TMsgResult Show(const QString& text, const QString& caption, TMsgButtons buttons, TMsgIcon icon) override;

    // The process-wide instance the windows use unless given another.
    static IMessageBox& Instance();
};
