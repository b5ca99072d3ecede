/*
 * Fills an item's host names and MACs from the resolution services, shows errors one box at a
 * time, and chooses the packet capture. ShowError queues any error that arrives while a box is
 * open and shows it after that box, in order. ShowErrorBox uses the platform's exception hook if
 * there is one, else a message box, else a warning on the log. PacketCapture prefers the
 * platform's capture and otherwise creates a Linux one on its first call.
 */
#include "capture/MonitoringSvc.h"

#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "platform/linux_PacketSocket.h"
#include "resolution/ComputersResolution.h"
#include "resolution/PhysResolution.h"

#include <QtGlobal>

#include <mutex>

void CMonitoringSvc::FillNamesAndMACs(TVestrelItem& item)
{
    // Either service may be null; a missing one leaves the names or MACs as they were.
    if (Computers) {
        // A computer object is valid only while the lock is held.
        std::lock_guard guard(Computers->Lock());
        if (const TComputerObject* computer = Computers->ComputerByIP(item.SourceIP))
            item.SourceName = computer->Name;
        if (const TComputerObject* computer = Computers->ComputerByIP(item.DestIP))
            item.DestName = computer->Name;
    }
    if (Phys) {
        TMACAddress mac {};
        // An address that does not resolve leaves the item's MAC unchanged.
        if (Phys->ResolveMAC(item.SourceIP, mac))
            item.SourceMAC = mac;
        if (Phys->ResolveMAC(item.DestIP, mac))
            item.DestMAC = mac;
    }
}

void CMonitoringSvc::ShowError(const std::exception& error) const
{
    // A box asked for from inside another's event loop waits for it to close.
    if (FBoxOpen) {
        // Only the text is kept, since the exception object does not outlive this call.
        FWaitingBoxes.push_back(QString::fromLocal8Bit(error.what()));
        return;
    }
    FBoxOpen = true;
    try {
        ShowErrorBox(error);
        // Errors raised while this loop shows a box are appended to the queue and shown here in
        // the order they came.
        while (!FWaitingBoxes.empty()) {
            const QString text = FWaitingBoxes.front();
            FWaitingBoxes.pop_front();
            ShowErrorBox(Exception(text.toStdString()));
        }
    } catch (...) {
        FWaitingBoxes.clear();
        FBoxOpen = false;
        throw;
    }
    FBoxOpen = false;
}

void CMonitoringSvc::ShowErrorText(const QString& text) const { ShowError(Exception(text.toStdString())); }

void CMonitoringSvc::ShowErrorBox(const std::exception& error) const
{
    if (FPlatform.ShowException) {
        FPlatform.ShowException(error);
        return;
    }
    // The standard error box: the message with a full stop, titled with the program.
    QString text = QString::fromLocal8Bit(error.what());
    // "Disk full" becomes "Disk full.".
    if (!text.endsWith('.'))
        text += '.';
    if (FPlatform.Boxes)
        FPlatform.Boxes->Show(text, QStringLiteral("Vestrel"), TMsgButtons::Ok, TMsgIcon::Error);
    else
        qWarning("Vestrel: %s", qPrintable(text));
}

void CMonitoringSvc::ShowMessageBox(const QString& text, const QString& caption) const
{
    if (FPlatform.Boxes)
        FPlatform.Boxes->Show(text, caption, TMsgButtons::Ok, TMsgIcon::None);
    else
        qWarning("%s: %s", qPrintable(caption), qPrintable(text));
}

IPacketCapture& CMonitoringSvc::PacketCapture()
{
    // The platform's capture wins; otherwise the program's own capture is created once and kept in
    // FOwnCapture.
    if (FPlatform.Capture)
        return *FPlatform.Capture;
    if (!FOwnCapture)
        FOwnCapture = std::make_unique<LinuxPacketCapture>();
    return *FOwnCapture;
}
