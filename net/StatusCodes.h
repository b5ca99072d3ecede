#pragma once
// Status numbers of the capture and enumeration layers; the high bit marks an error.
#include <cstdint>

using TVslStatus = std::uint32_t;

constexpr TVslStatus VSL_S_OK = 0;
constexpr TVslStatus VSL_S_TIMEOUT = 0x00040012;   // nothing to read
constexpr TVslStatus VSL_S_SKIP = 0x00040013;      // not an event: ignore the packet
constexpr TVslStatus VSL_S_NOMORE = 0x00040018;    // an enumeration has no more items
constexpr TVslStatus VSLERR_SOCKETINIT = 0x80040010;
constexpr TVslStatus VSLERR_SOCKET = 0x80040011;
constexpr TVslStatus VSLERR_NETENUM = 0x80040018;
constexpr TVslStatus VSLERR_INVALIDARG = 0x80070057;

constexpr bool VslFailed(TVslStatus status) { return (status & 0x80000000u) != 0; }
