/*
 * Answers each Show from a queue of test-set answers, falling back to the box's first button once
 * the queue is empty, and records every call. One mutex guards both the record and the queue, so
 * calls from several threads get a single order.
 */
#include "platform/fake_MessageBox.h"

TMsgResult FirstButtonOf(TMsgButtons buttons)
{
    switch (buttons) {
    case TMsgButtons::Ok:
    case TMsgButtons::OkCancel:
        return TMsgResult::Ok;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoCancel:
        return TMsgResult::Yes;
    case TMsgButtons::RetryCancel:
        return TMsgResult::Retry;
    }
    // Reached only for a value outside the listed buttons.
    return TMsgResult::Ok;
}

TMsgResult FakeMessageBox::Show(const QString& text, const QString& caption, TMsgButtons buttons, TMsgIcon icon)
{
    std::lock_guard lock(FLock);
    FShown.push_back({text, caption, buttons, icon});
    if (FAnswers.empty())
        return FirstButtonOf(buttons);
    const TMsgResult answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

void FakeMessageBox::QueueAnswer(TMsgResult answer)
{
    std::lock_guard lock(FLock);
    FAnswers.push_back(answer);
}

std::vector<TShownMessage> FakeMessageBox::Shown() const
{
    std::lock_guard lock(FLock);
    // Returns a copy, so a test may read it while other threads keep showing.
    return FShown;
}

int FakeMessageBox::ShownCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FShown.size());
}
