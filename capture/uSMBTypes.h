#pragma once
// Layout of the SMB messages the decoder reads: offsets from the first byte of the SMB
// header (0xFF 'S' 'M' 'B'), little-endian fields, as the SMB/CIFS protocol defines them.
#include <cstddef>
#include <cstdint>

namespace smb {

constexpr std::size_t kSessionHeaderSize = 4; // NetBIOS session header in front of the SMB header

constexpr std::uint8_t kSignature[4] = {0xFF, 'S', 'M', 'B'};

// Header fields.
constexpr std::size_t kCommand = 4;
constexpr std::size_t kNtStatus = 5;      // 32 bits when Flags2 has kFlags2NtStatus
constexpr std::size_t kDosErrorCode = 7;  // 16 bits otherwise (the class at 5 is not used)
constexpr std::size_t kFlags = 9;
constexpr std::size_t kFlags2 = 10;
constexpr std::size_t kParameterBlock = 32; // its first byte is the WordCount

constexpr std::uint8_t kFlagsReply = 0x80;
constexpr std::uint16_t kFlags2NtStatus = 0x4000;
constexpr std::uint16_t kFlags2Unicode = 0x8000;

// Commands the decoder turns into events.
constexpr std::uint8_t SMB_COM_CREATE_DIRECTORY = 0x00;
constexpr std::uint8_t SMB_COM_DELETE_DIRECTORY = 0x01;
constexpr std::uint8_t SMB_COM_DELETE = 0x06;
constexpr std::uint8_t SMB_COM_OPEN_ANDX = 0x2D;
constexpr std::uint8_t SMB_COM_SESSION_SETUP_ANDX = 0x73;
constexpr std::uint8_t SMB_COM_TREE_CONNECT_ANDX = 0x75;
constexpr std::uint8_t SMB_COM_NT_CREATE_ANDX = 0xA2;

// Name positions, from the start of the parameter block (of the tree connect's own block).
constexpr std::size_t kDirectoryNameOffset = 4;
constexpr std::size_t kDeleteNameOffset = 6;
// The open commands' names follow their byte count; a Unicode name follows one more pad
// byte that aligns it, an 8-bit name starts right after the count.
constexpr std::size_t kOpenAndXNameOffset = 34;
constexpr std::size_t kNtCreateAndXNameOffset = 52;
constexpr std::size_t kOpenAndXOemNameOffset = 33;
constexpr std::size_t kNtCreateAndXOemNameOffset = 51;
constexpr std::size_t kTreeConnectPasswordLength = 7; // 16 bits
constexpr std::size_t kTreeConnectPasswordStart = 11;

// The AndX chain of a session set-up.
constexpr std::size_t kAndXCommand = 1;
constexpr std::size_t kAndXOffset = 3; // 16 bits, from the SMB header start

} // namespace smb
