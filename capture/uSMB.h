#pragma once
// The SMB decoder: one SMB message in, the action, resource name and refusal of an event
// out. Plain routines without state.
//
// The message is given as the bytes from the SMB header on; every byte at or beyond
// Size reads as zero, as if the packet were followed by its zero fill, so no field or
// name is ever read from outside the packet.
#include "capture/CaptureEvent.h"
#include "net/StatusCodes.h"

#include <cstddef>
#include <cstdint>

struct TSmbMessage {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;

    std::uint8_t Byte(std::size_t offset) const { return offset < Size ? Data[offset] : 0; }
    std::uint16_t Word(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
    }
    std::uint32_t DWord(std::size_t offset) const
    {
        return static_cast<std::uint32_t>(Word(offset)) | static_cast<std::uint32_t>(Word(offset + 2)) << 16;
    }
};

// 0 when the message is an event (record filled), VSL_S_SKIP when it is not. The record's
// Failed, Action and Resource may be set even on VSL_S_SKIP.
TVslStatus DecodeSMB(TCaptureEvent& record, const TSmbMessage& message);

// Name extractors: Block is the offset of the parameter block (for the tree connect, of
// its own block) within the message.
TVslStatus DecodeDirectoryName(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode);
TVslStatus DecodeDeleteName(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode);
TVslStatus DecodeOpenAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode);
TVslStatus DecodeTreeConnectAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode);
TVslStatus DecodeNTCreateAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode);
TVslStatus DecodeSessionSetupAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode);

// Pipe names that the two open commands use for remote administration, not file access.
extern const char* const OpenPipeNames[4];
extern const char* const CreatePipeNames[4];
