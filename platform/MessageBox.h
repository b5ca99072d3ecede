#pragma once
// Modal message boxes, behind an interface so that services and handlers can tell the
// user something without knowing about widgets, and tests can answer boxes without
// anything blocking. The widget implementation lives in ui/; a recording double in
// platform/fake_MessageBox.h.
#include <QString>

#include <functional>

enum class TMsgIcon {
    None,
    Error,
    Warning,
    Information,
    Question,
};

enum class TMsgButtons {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
};

enum class TMsgResult {
    Ok,
    Cancel,
    Yes,
    No,
    Retry,
};

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Shows the box with no owner window and waits for the answer. Closing the box
    // without a button gives Cancel where the box has one, No for Yes/No, else Ok.
    virtual TMsgResult Show(const QString& text, const QString& caption, TMsgButtons buttons,
                            TMsgIcon icon) = 0;
};

// Boxes of the whole program open at this moment. A box that only tells something can wait
// for the others to close instead of opening inside one of them.
int OpenMessageBoxes();
// Runs Call from the event loop once no box is open (at the next turn when none is).
void WhenNoMessageBox(std::function<void()> call);
// Held by an implementation of Show for as long as its box is open.
class TOpenBoxScope {
public:
    TOpenBoxScope();
    ~TOpenBoxScope();
    TOpenBoxScope(const TOpenBoxScope&) = delete;
    TOpenBoxScope& operator=(const TOpenBoxScope&) = delete;
};
