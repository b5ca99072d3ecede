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
        if (Phys->ResolveMAC(item.SourceIP, mac))
            item.SourceMAC = mac;
        if (Phys->ResolveMAC(item.DestIP, mac))
            item.DestMAC = mac;
    }
}

void CMonitoringSvc::ShowError(const std::exception& error) const
{
    ShowErrorText(QString::fromLocal8Bit(error.what()));
}

void CMonitoringSvc::ShowErrorText(const QString& error) const
{
    FWaitingBoxes.push_back(error);
    // A box shown from inside another's event loop waits for it, in the loop below.
    if (FBoxOpen)
        return;
    FBoxOpen = true;
    while (!FWaitingBoxes.empty()) {
        QString text = FWaitingBoxes.front();
        FWaitingBoxes.pop_front();
        try {
            if (FPlatform.ShowException) {
                FPlatform.ShowException(Exception(text.toStdString()));
                continue;
            }
            // The standard error box: the message with a full stop, titled with the program.
            if (!text.endsWith('.'))
                text += '.';
            if (FPlatform.Boxes)
                FPlatform.Boxes->Show(text, QStringLiteral("Vestrel"), TMsgButtons::Ok, TMsgIcon::Error);
            else
                qWarning("Vestrel: %s", qPrintable(text));
        } catch (...) {
            FWaitingBoxes.clear();
            FBoxOpen = false;
            throw;
        }
    }
    FBoxOpen = false;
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
    if (FPlatform.Capture)
        return *FPlatform.Capture;
    if (!FOwnCapture)
        FOwnCapture = std::make_unique<LinuxPacketCapture>();
    return *FOwnCapture;
}
