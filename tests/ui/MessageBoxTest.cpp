// Message boxes: the widget box shows what it is asked and maps its buttons back; the
// recording double answers without blocking.
#include "platform/fake_MessageBox.h"
#include "ui/linux_MessageBox.h"

#include "ModalDriver.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

// Each case arms DriveNextModal before calling Show, so the driver runs inside the box's own event
// loop and Show returns the answer for whatever the driver pressed or escaped.
TEST(LinuxMessageBoxTest, ShowsTextCaptionIconAndReturnsTheButtonPressed)
{
    struct Case {
        TMsgButtons buttons;
        TMsgIcon icon;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButton press;  // NoButton: Escape
        TMsgResult expected;
    };
    // Escape answers with the set's cancelling choice: Ok when Ok is the only button, Cancel for
    // OkCancel, No for YesNo.
    const Case cases[] = {
        {TMsgButtons::Ok, TMsgIcon::Error, QMessageBox::Critical, QMessageBox::Ok, TMsgResult::Ok},
        {TMsgButtons::Ok, TMsgIcon::None, QMessageBox::NoIcon, QMessageBox::NoButton, TMsgResult::Ok},
        {TMsgButtons::OkCancel, TMsgIcon::Warning, QMessageBox::Warning, QMessageBox::NoButton, TMsgResult::Cancel},
        {TMsgButtons::YesNo, TMsgIcon::Question, QMessageBox::Question, QMessageBox::Yes, TMsgResult::Yes},
        {TMsgButtons::YesNo, TMsgIcon::Question, QMessageBox::Question, QMessageBox::NoButton, TMsgResult::No},
        {TMsgButtons::YesNoCancel, TMsgIcon::Information, QMessageBox::Information, QMessageBox::No, TMsgResult::No},
        {TMsgButtons::RetryCancel, TMsgIcon::Error, QMessageBox::Critical, QMessageBox::Retry, TMsgResult::Retry},
    };
    LinuxMessageBox box;
    for (const Case& c : cases) {
        DriveNextModal([&](QWidget* modal) {
            auto* shown = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(shown, nullptr);
            // The text holds a newline and tag-like markup; with Qt::PlainText asserted below, the
            // tags must appear as typed rather than turning the text bold.
            EXPECT_EQ(shown->text(), "Init settings exception\n<b>not bold</b>");
            EXPECT_EQ(shown->windowTitle(), "Initialization Fail");
            EXPECT_EQ(shown->icon(), c.qtIcon);
            EXPECT_EQ(shown->textFormat(), Qt::PlainText);
            if (c.press == QMessageBox::NoButton) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(shown, &escape);
            } else {
                // button() returns null for a standard button the box lacks, so every pressed
                // button here belongs to its case's button set.
                shown->button(c.press)->click();
            }
        });
        EXPECT_EQ(box.Show("Init settings exception\n<b>not bold</b>", "Initialization Fail", c.buttons, c.icon),
                  c.expected);
    }
}

// Queued answers are used first and in order; with the queue empty, Show gives a default for the
// button set, here Yes for YesNo and Retry for RetryCancel.
TEST(FakeMessageBoxTest, RecordsAndAnswersInTurn)
{
    FakeMessageBox box;
    box.QueueAnswer(TMsgResult::No);
    EXPECT_EQ(box.Show("a", "A", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::No);
    EXPECT_EQ(box.Show("b", "B", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::Yes);
    EXPECT_EQ(box.Show("c", "C", TMsgButtons::RetryCancel, TMsgIcon::Error), TMsgResult::Retry);
    // Every call is recorded in call order, so index 2 is the third call, the RetryCancel one.
    ASSERT_EQ(box.ShownCount(), 3);
    EXPECT_EQ(box.Shown()[2].Text, "c");
    EXPECT_EQ(box.Shown()[2].Caption, "C");
    EXPECT_EQ(box.Shown()[2].Icon, TMsgIcon::Error);
}

}  // namespace
