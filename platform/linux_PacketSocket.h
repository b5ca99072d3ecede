#pragma once
// Capture handles on Linux through libpcap: memory-mapped receive rings, a filter compiled by
// libpcap and run in the kernel, waited on with poll beside an eventfd. Needs root or
// CAP_NET_RAW (and CAP_NET_ADMIN for promiscuous mode).
#include "platform/PacketSocket.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

struct pcap;
struct bpf_insn;

class LinuxPacketCapture final : public IPacketCapture {
public:
    // How the kernel hands packets over: in blocks (each handed over when full or after
    // kDeliveryMilliseconds), or each packet at once (immediate mode) in a slot of SnapBytes.
    // SnapBytes also bounds the whole frames the kernel filter keeps. The defaults are the
    // program's; the others are there to measure against them.
    struct TOptions {
        bool Immediate = false;
        int SnapBytes = kWholeFrame;
        int BufferBytes = kBufferBytes;
    };
    LinuxPacketCapture();
    explicit LinuxPacketCapture(TOptions options);
    // Closes whatever is still open.
    ~LinuxPacketCapture() override;

    TPacketSocket Open(const QString& device, TCaptureError& error) override;
    void Close(TPacketSocket socket) override;
    int Dispatch(TPacketSocket socket, int max, TPacketHandler handler, void* context, TCaptureError& error) override;
    bool Stats(TPacketSocket socket, TCaptureStats& stats) override;
    std::uint64_t Discard(TPacketSocket socket) override;
    int Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready, int timeoutMs) override;
    void Wake() override;

    // Ring buffer asked for each handle.
    static constexpr int kBufferBytes = 32 * 1024 * 1024;
    // Longest time a packet waits in a block the kernel has not handed over yet.
    static constexpr int kDeliveryMilliseconds = 10;
    // Bytes kept of a frame that carries no SMB1 message: enough for the link header, two
    // VLAN tags and an IPv4 header with its addresses.
    static constexpr int kHeaderSnap = 64;
    static constexpr int kWholeFrame = 262144;

    // Runs the kernel filter of an Ethernet interface over Frame in user space: the bytes
    // the kernel would keep of it. -1 with the reason in error when it cannot be compiled.
    static long KeptBytes(const std::vector<std::uint8_t>& frame, QString& error);

private:
    struct THandle {
        pcap* Pcap = nullptr;
        int LinkType = 0;
        int StampUnit = 1; // nanoseconds per unit of the stamps' fraction
        TPacketHandler Handler = nullptr;
        void* Context = nullptr;
    };
    static void OnFrame(unsigned char* user, const struct pcap_pkthdr* header, const unsigned char* bytes);
    THandle* Find(TPacketSocket socket);

    std::mutex FMutex; // guards the map; a handle itself is used by one thread at a time
    TOptions FOptions;
    std::unordered_map<TPacketSocket, THandle> FHandles;
    int FWakeFd = -1;
};
