#pragma once
// The record the capture thread hands to the main thread for every packet the decoder
// accepts: the packet's own two ends (addresses and TCP ports), when it arrived, and what
// the decoder found.
#include "capture/ItemAction.h"
#include "net/Addresses.h"
#include "platform/DateTime.h"

#include <QString>

#include <cstdint>

struct TCaptureEvent {
    TDateTime Time = 0;
    IP4 SourceIP = 0;
    TMACAddress SourceMAC {};
    IP4 DestIP = 0;
    TMACAddress DestMAC {};
    std::uint16_t SourcePort = 0;
    std::uint16_t DestPort = 0;
    TItemAction Action = TItemAction::Share;
    QString Resource; // null when the decoder found no name
    bool Failed = false;
};
