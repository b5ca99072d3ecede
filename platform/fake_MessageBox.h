#pragma once
// A message box that records what it was asked to show and answers at once: with the
// queued answers in order, then with the box's first button.
#include "platform/MessageBox.h"

#include <deque>
#include <mutex>
#include <vector>

struct TShownMessage {
    QString Text;
    QString Caption;
    TMsgButtons Buttons = TMsgButtons::Ok;
    TMsgIcon Icon = TMsgIcon::None;
};

class FakeMessageBox final : public IMessageBox {
public:
    TMsgResult Show(const QString& text, const QString& caption, TMsgButtons buttons,
                    TMsgIcon icon) override;

    void QueueAnswer(TMsgResult answer);
    std::vector<TShownMessage> Shown() const;
    int ShownCount() const;

private:
    mutable std::mutex FLock;
    std::vector<TShownMessage> FShown;
    std::deque<TMsgResult> FAnswers;
};

// The first button of a box: the answer when nothing else is asked for.
TMsgResult FirstButtonOf(TMsgButtons buttons);
