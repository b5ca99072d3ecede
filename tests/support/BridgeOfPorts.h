#pragma once
// Peers in namespaces of their own, joined to a server namespace by veth pairs whose server
// ends may be made the ports of a bridge there, and senders that write frames onto their
// links from several CPUs at once: a frame seen by several captures of the server, the way
// a bridge and its ports see it. Everything made goes whatever happens.
#include "support/NetnsLink.h"
#include "support/VethNamespaces.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sched.h>
#include <sys/types.h>
#include <thread>
#include <vector>

// A peer namespace joined to the server's by a veth pair: Port is the server's end, Link
// the peer's.
struct TPeerNamespace {
    explicit TPeerNamespace(const QString& tag = "")
        : Ns("vlp" + tag + "-" + ProcessTag()), Port("lq" + tag + ProcessTag()), Link("lp" + tag + ProcessTag())
    {
    }
    ~TPeerNamespace()
    {
        if (Made)
            Shell(QString("ip netns del %1 2>/dev/null; true").arg(Ns));
    }
    TPeerNamespace(const TPeerNamespace&) = delete;
    TPeerNamespace& operator=(const TPeerNamespace&) = delete;

    // Makes the namespace and the pair, gives the peer's end Address ("10.98.0.3/24") and
    // brings both ends up; false when a step failed.
    bool Make(const QString& serverNs, const QString& address)
    {
        Made = true;
        return Shell(QString("ip netns add %1 && ip link add %2 type veth peer name %3 && ip link set %2 netns %4"
                             " && ip link set %3 netns %1 && ip -n %1 addr add %5 dev %3"
                             " && ip -n %1 link set %3 up && ip -n %4 link set %2 up")
                         .arg(Ns, Port, Link, serverNs, address))
            == 0;
    }

    const QString Ns, Port, Link;
    bool Made = false;
};

// Makes Bridge in Ns with Ports as its ports and brings it up; false when a step failed.
inline bool MakeBridge(const QString& ns, const QString& bridge, const QStringList& ports)
{
    QString script = QString("ip -n %1 link add %2 type bridge").arg(ns, bridge);
    for (const QString& port : ports)
        script += QString(" && ip -n %1 link set %2 master %3").arg(ns, port, bridge);
    return Shell(script + QString(" && ip -n %1 link set %2 up").arg(ns, bridge)) == 0;
}

// Frames to write onto Link of namespace Ns.
struct TFrameSender {
    QString Ns, Link;
    std::vector<smbtest::Bytes> Frames;
};

// Writes each sender's frames from a thread of its own on a CPU of its own (1, 2, ...),
// all starting together; Sent counts the frames written so far.
inline void SendAtOnce(const std::vector<TFrameSender>& senders, std::atomic<long>* sent = nullptr)
{
    std::atomic<int> ready {0};
    const int count = static_cast<int>(senders.size());
    std::vector<std::thread> threads;
    for (int k = 0; k < count; ++k) {
        threads.emplace_back([&, k] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET((k + 1) % std::max(1u, std::thread::hardware_concurrency()), &set);
            ::sched_setaffinity(0, sizeof set, &set);
            bool opened = false;
            WithFrameSocketIn(senders[k].Ns, senders[k].Link, [&](int fd) {
                opened = true;
                ++ready;
                while (ready < count)
                    std::this_thread::yield();
                for (const smbtest::Bytes& frame : senders[k].Frames) {
                    WriteFrame(fd, frame);
                    if (sent)
                        ++*sent;
                }
            });
            if (!opened)
                ++ready; // the others are not kept waiting
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Requests that create the folders Prefix0, Prefix1, ... from Source to Dest, as Ethernet
// frames to the MAC that EthernetFrame gives, each with its own IP identification and
// sequence number as a real client sends them; their names are added to Names.
inline std::vector<smbtest::Bytes> NumberedRequests(const QString& prefix, int count, IP4 source, IP4 dest, QStringList& names)
{
    std::vector<smbtest::Bytes> frames;
    for (int i = 0; i < count; ++i) {
        names << prefix + QString::number(i);
        const smbtest::Bytes request =
            smbtest::TcpPacket(source, dest, 40000, 445, smbtest::SmbNameMessage(smbtest::kCreateDirectory, names.back()));
        frames.push_back(EthernetFrame(smbtest::Numbered(request, std::uint16_t(i + 1), std::uint32_t(1000 + 100 * i))));
    }
    return frames;
}

// Sends as SendAtOnce does and stops process Pid (SIGSTOP) once From frames are written, as
// a debugger or a slow disk holds a program; continues it Hold after the last one.
inline void SendWhileStopped(const std::vector<TFrameSender>& senders, pid_t pid, long from, std::chrono::milliseconds hold)
{
    long total = 0;
    for (const TFrameSender& sender : senders)
        total += static_cast<long>(sender.Frames.size());
    std::atomic<long> sent {0};
    std::atomic<bool> done {false};
    std::thread stall([&] {
        while (sent < from && !done)
            std::this_thread::yield();
        ::kill(pid, SIGSTOP);
        while (sent < total && !done)
            std::this_thread::yield();
        std::this_thread::sleep_for(hold);
        ::kill(pid, SIGCONT);
    });
    SendAtOnce(senders, &sent);
    done = true;
    stall.join();
}
