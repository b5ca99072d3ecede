/*
 * Shows a message box as a QMessageBox, mapping the program's button and icon enums to Qt's and
 * Qt's answer back to a TMsgResult. Text is shown as plain text, so markup appears as typed. A
 * TOpenBoxScope is held while the box runs.
 */
#include "ui/linux_MessageBox.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon IconOf(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Information:
        return QMessageBox::Information;
    case TMsgIcon::Question:
        return QMessageBox::Question;
    case TMsgIcon::None:
        break;
    }
    // TMsgIcon::None and any value outside the enum give no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(TMsgButtons buttons)
{
    switch (buttons) {
    case TMsgButtons::Ok:
        return QMessageBox::Ok;
    case TMsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TMsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case TMsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case TMsgButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // Reached only for a value outside the enum, which gets a single Ok.
    return QMessageBox::Ok;
}

}  // namespace

TMsgResult LinuxMessageBox::Show(const QString& text, const QString& caption, TMsgButtons buttons, TMsgIcon icon)
{
    QMessageBox box(IconOf(icon), caption, text, ButtonsOf(buttons));
    box.setTextFormat(Qt::PlainText);
    // Escape or the close button: Cancel where there is one, else the box's only answer.
    const bool hasCancel = buttons == TMsgButtons::OkCancel || buttons == TMsgButtons::YesNoCancel
        || buttons == TMsgButtons::RetryCancel;
    // Without a Cancel, the escape button is set by hand: No for YesNo, Ok for Ok alone.
    if (!hasCancel)
        box.setEscapeButton(box.button(buttons == TMsgButtons::YesNo ? QMessageBox::No : QMessageBox::Ok));
    const TOpenBoxScope open;
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMsgResult::Ok;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Retry:
        return TMsgResult::Retry;
    default:
        // Escape, the close box or an unmapped button gives Cancel when one is offered, otherwise
        // No for YesNo and Ok for the rest, matching the escape button set above.
        return hasCancel ? TMsgResult::Cancel : buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Ok;
    }
}

IMessageBox& LinuxMessageBox::Instance()
{
    // Built on first use and shared for the whole process.
    static LinuxMessageBox box;
    return box;
}
