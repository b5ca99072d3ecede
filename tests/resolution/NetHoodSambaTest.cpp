// The walk against real Samba servers: smbd and nmbd run in network namespaces of their own,
// joined by a bridge in a further namespace where the test's walker runs. Every side reads
// private configurations only; nothing reaches the machine's network.
#include "platform/linux_NetEnum.h"
#include "resolution/NetHoodSvc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/SambaDaemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

// libsmbclient loses a few small talloc blocks of its own when a connection attempt times out
// or fails; nothing of ours is allocated through talloc.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libtalloc.so\n";
}

namespace {

constexpr char Workgroup[] = "VSLGROUP";
constexpr char ServerName[] = "VSLSERVER";
constexpr char ServerComment[] = "Vestrel test server";
constexpr char Smb2Name[] = "VSLSMB2";
constexpr char Smb2Comment[] = "SMB2 only server";
constexpr char OldName[] = "VSLOLD";
constexpr char OldComment[] = "SMB1 only server";
constexpr char ServerIp[] = "10.231.7.1";
constexpr char ClientIp[] = "10.231.7.2";
constexpr char Smb2Ip[] = "10.231.7.3";
constexpr char OldIp[] = "10.231.7.4";

using samba_daemon::RunQuietly;
using samba_daemon::WriteFile;

QString ShareComment(const QString& share)
{
    static const QMap<QString, QString> comments{
        {"alpha", "First share"}, {"beta", "Second share"}, {"gamma", "Third share"}, {"delta", "Fourth share"}};
    return comments.value(share);
}

// What runs in a server namespace.
enum class TPeer {
    Samba,        // nmbd and smbd
    NmbdOnly,     // names only: whatever listens on the SMB ports is the test's
};

struct TTestServer {
    const char* Name;
    const char* Comment;
    const char* Ip;
    bool Master;             // the workgroup's browse master (domain master, seeded list)
    const char* MinProtocol;
    const char* MaxProtocol;
    QStringList Shares;
    TPeer Peer = TPeer::Samba;
    int Port = 0;            // smbd's only port; 0: both, 445 and 139
};

// A private LAN: the client's namespace holds a bridge, each server has a namespace of its
// own on it (nmbd needs the NetBIOS ports to itself). Everything it creates it removes
// again, whatever state set-up reached.
class SambaLan {
public:
    QString SetUp(const std::vector<TTestServer>& servers)
    {
        const QString tag = QString::number(getpid());
        FClientNs = "nhwc" + tag;
        FBridge = "nhwb" + tag;
        if (!FDir.isValid())
            return "no temporary folder";
        const QString root = FDir.path();
        // smbd reads its browse list as the guest user.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        if (const QString failure = Ip({"netns", "add", FClientNs}); !failure.isEmpty())
            return failure;
        FCreatedNs << FClientNs;
        for (const QStringList& step : std::initializer_list<QStringList>{
                 {"-n", FClientNs, "link", "add", FBridge, "type", "bridge"},
                 {"-n", FClientNs, "addr", "add", QString(ClientIp) + "/24", "dev", FBridge},
                 {"-n", FClientNs, "link", "set", FBridge, "up"},
                 {"-n", FClientNs, "link", "set", "lo", "up"}})
            if (const QString failure = Ip(step); !failure.isEmpty())
                return failure;

        for (std::size_t i = 0; i < servers.size(); ++i) {
            const TTestServer& setup = servers[i];
            const QString letter = QString(QChar('s' + static_cast<char>(i)));
            const QString ns = "nhw" + letter + tag, inner = "nhwv" + letter + tag,
                          outer = "nhwp" + letter + tag;
            if (const QString failure = Ip({"netns", "add", ns}); !failure.isEmpty())
                return failure;
            FCreatedNs << ns;
            FServerNs[setup.Name] = ns;
            for (const QStringList& step : std::initializer_list<QStringList>{
                     // Made inside the namespaces: nothing is ever left in the machine's own.
                     {"-n", FClientNs, "link", "add", outer, "type", "veth", "peer", "name", inner, "netns", ns},
                     {"-n", FClientNs, "link", "set", outer, "master", FBridge},
                     {"-n", FClientNs, "link", "set", outer, "up"},
                     {"-n", ns, "addr", "add", QString(setup.Ip) + "/24", "dev", inner},
                     {"-n", ns, "link", "set", inner, "up"},
                     {"-n", ns, "link", "set", "lo", "up"}})
                if (const QString failure = Ip(step); !failure.isEmpty())
                    return failure;
            const QString dir = root + '/' + setup.Name;
            if (const QString failure = StartServer(setup, servers, dir, ns, inner); !failure.isEmpty())
                return failure;
        }

        // No protocol lines: the program chooses per step what the browse service needs.
        const QString client = QString(R"([global]
workgroup = %1
netbios name = VSLWALKER
interfaces = %2
bind interfaces only = yes
name resolve order = bcast
lock directory = %3/client
state directory = %3/client
cache directory = %3/client
private dir = %3/client
)").arg(Workgroup, FBridge, root);
        ClientHome = root + "/client";
        ClientConf = ClientHome + "/.smb/smb.conf";
        QDir(root).mkpath("client/.smb");
        if (!WriteFile(ClientConf, client))
            return "cannot write the client configuration";
        return {};
    }

    // Moves the calling thread (and the threads it starts from now on) into the client side.
    QString EnterClient()
    {
        return EnterNamespace(FClientNs, &FHomeNs) ? QString() : "cannot enter the client namespace";
    }

    // The namespace of a server, for the test's own listener.
    QString ServerNamespace(const QString& name) const { return FServerNs.value(name); }

    // Stops or continues every Samba process of a server (smbd with its helpers).
    void SignalSmbd(const QString& server, int signal)
    {
        if (const auto it = FSmbd.find(server); it != FSmbd.end())
            kill(-it.value(), signal);
    }

    // Asks nmbd from the client side whether name#type is registered.
    bool NameAnswers(const QString& nameAndType)
    {
        QProcess lookup;
        lookup.setProcessChannelMode(QProcess::MergedChannels);
        lookup.start("ip", {"netns", "exec", FClientNs, "nmblookup", "-s", ClientConf, nameAndType});
        if (!lookup.waitForFinished(10000)) {
            lookup.kill();
            lookup.waitForFinished(2000);
            return false;
        }
        const QString text = QString::fromLocal8Bit(lookup.readAll());
        return lookup.exitCode() == 0 && !text.contains("failed");
    }

    void TearDown()
    {
        if (FHomeNs >= 0) {
            setns(FHomeNs, CLONE_NEWNET);
            close(FHomeNs);
            FHomeNs = -1;
        }
        for (pid_t pid : FDaemons) {
            kill(-pid, SIGCONT);
            kill(-pid, SIGTERM);
        }
        for (pid_t pid : FDaemons) {
            // Bounded: a daemon that does not go in two seconds is killed.
            for (int i = 0; i < 40 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                usleep(50000);
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        FDaemons.clear();
        // Helpers smbd started in groups of their own (samba-dcerpcd and its workers).
        for (const QString& ns : FCreatedNs) {
            QProcess pids;
            pids.start("ip", {"netns", "pids", ns});
            pids.waitForFinished(5000);
            for (const QByteArray& line : pids.readAllStandardOutput().split('\n'))
                if (const int pid = line.trimmed().toInt(); pid > 0)
                    kill(pid, SIGKILL);
        }
        for (const QString& ns : FCreatedNs)
            RunQuietly("ip", {"netns", "del", ns});
        FCreatedNs.clear();
    }

    // The end of each server's Samba logs, to tell why a name was never registered.
    std::string DaemonLogs() const
    {
        std::string logs;
        for (const QString& server : FServerNs.keys()) {
            const QDir folder(FDir.path() + '/' + server + "/log");
            for (const QString& name : folder.entryList(QDir::Files)) {
                QFile log(folder.filePath(name));
                if (log.open(QIODevice::ReadOnly))
                    logs += "--- " + server.toStdString() + '/' + name.toStdString() + ":\n"
                        + log.readAll().right(3000).toStdString() + '\n';
            }
        }
        return logs;
    }

    QString ClientHome;
    QString ClientConf;

private:
    static QString Ip(const QStringList& args)
    {
        return RunQuietly("ip", args) ? QString() : "ip " + args.join(' ') + " failed";
    }

    QString StartServer(const TTestServer& setup, const std::vector<TTestServer>& all, const QString& dir,
                        const QString& ns, const QString& iface)
    {
        for (const char* sub : {"run", "lock", "state", "cache", "nmbdcache", "private", "log"})
            QDir(dir).mkpath(sub);
        QString shares;
        for (const QString& share : setup.Shares) {
            QDir(dir).mkpath(share);
            shares += QString("[%1]\npath = %2/%1\ncomment = %3\nguest ok = yes\nread only = yes\n")
                          .arg(share, dir, ShareComment(share));
        }
        if (setup.Master) {
            QDir(dir).mkpath("hidden");
            shares += QString("[secret$]\npath = %1/hidden\ncomment = Hidden share\nguest ok = yes\n").arg(dir);
        }
        // The master's election takes its time; what smbd serves from the browse list once it
        // is over is written here at once. nmbd keeps its own copy elsewhere, so its rewrites
        // cannot take a server away while a walk reads.
        QString browse;
        if (setup.Master) {
            browse = QString("\"%1\" c0001000 \"%2\" \"%1\"\n").arg(Workgroup, setup.Name);
            for (const TTestServer& server : all)
                browse += QString("\"%1\" 00009a03 \"%2\" \"%3\"\n").arg(server.Name, server.Comment, Workgroup);
        }
        const QString browseRole = setup.Master
            ? "local master = yes\npreferred master = yes\ndomain master = yes\nos level = 65\n"
            : "local master = no\npreferred master = no\ndomain master = no\nos level = 0\n";
        QString protocols = QString("server min protocol = %1\nserver max protocol = %2\n")
                                .arg(setup.MinProtocol, setup.MaxProtocol);
        if (setup.Port != 0)
            protocols += QString("smb ports = %1\n").arg(setup.Port);
        const auto config = [&](const QString& cacheDir) {
            return QString(R"([global]
workgroup = %1
netbios name = %2
server string = %3
interfaces = %4
bind interfaces only = yes
pid directory = %5/run
lock directory = %5/lock
state directory = %5/state
cache directory = %5/%6
private dir = %5/private
ncalrpc dir = %5/run/ncalrpc
nmbd:socket dir = %5/run/nmbd
log file = %5/log/%m.log
log level = 1
server role = standalone server
map to guest = bad user
guest account = nobody
%7%8name resolve order = bcast
load printers = no
printcap name = /dev/null
disable spoolss = yes
%9)").arg(Workgroup, setup.Name, setup.Comment, iface, dir, cacheDir, protocols, browseRole, shares);
        };
        const QString smbdConf = dir + "/smbd.conf", nmbdConf = dir + "/nmbd.conf";
        if (!WriteFile(smbdConf, config("cache")) || !WriteFile(nmbdConf, config("nmbdcache")) ||
            (setup.Master && !WriteFile(dir + "/cache/browse.dat", browse)))
            return "cannot write the configurations";
        if (!Start(ns, "/usr/sbin/nmbd", nmbdConf))
            return "fork failed";
        if (setup.Peer == TPeer::Samba) {
            if (!Start(ns, "/usr/sbin/smbd", smbdConf))
                return "fork failed";
            FSmbd[setup.Name] = FDaemons.back();
        }
        return {};
    }

    bool Start(const QString& ns, const char* daemon, const QString& conf)
    {
        const pid_t pid = samba_daemon::StartInNamespace(ns, daemon, conf);
        if (pid < 0)
            return false;
        FDaemons.push_back(pid);
        return true;
    }

    QTemporaryDir FDir;
    QString FClientNs, FBridge;
    QMap<QString, QString> FServerNs;
    QMap<QString, pid_t> FSmbd;
    QStringList FCreatedNs;
    std::vector<pid_t> FDaemons;
    int FHomeNs = -1;

public:
    static bool EnterNamespace(const QString& name, int* home)
    {
        if (home)
            *home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int ns = open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        const bool entered = (!home || *home >= 0) && ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            close(ns);
        return entered;
    }
};

// A peer that takes every connection on the SMB ports and never reads or answers.
class SilentListener {
public:
    ~SilentListener() { Stop(); }

    bool Start(const QString& ns, const char* ip)
    {
        if (pipe2(FWake, O_CLOEXEC) != 0)
            return false;
        std::promise<bool> listening;
        auto ready = listening.get_future();
        FThread = std::thread([this, ns, ip, &listening] {
            std::vector<int> listeners;
            bool ok = SambaLan::EnterNamespace(ns, nullptr);
            for (const int port : {445, 139}) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(static_cast<std::uint16_t>(port));
                inet_pton(AF_INET, ip, &addr.sin_addr);
                ok = ok && fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     listen(fd, 16) == 0;
                if (fd >= 0)
                    listeners.push_back(fd);
            }
            listening.set_value(ok);
            std::vector<int> accepted;
            while (ok) {
                std::vector<pollfd> fds{{FWake[0], POLLIN, 0}};
                for (int fd : listeners)
                    fds.push_back({fd, POLLIN, 0});
                if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                    break;
                if (fds[0].revents)
                    break;
                for (std::size_t i = 1; i < fds.size(); ++i)
                    if (fds[i].revents & POLLIN)
                        if (const int peer = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC); peer >= 0) {
                            accepted.push_back(peer);
                            ++Accepted;
                        }
            }
            for (int fd : listeners)
                close(fd);
            for (int fd : accepted)
                close(fd);
        });
        return ready.get();
    }

    void Stop()
    {
        if (FThread.joinable()) {
            const char stop = 1;
            (void)!write(FWake[1], &stop, 1);
            FThread.join();
        }
        for (int& fd : FWake)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }

    std::atomic<int> Accepted{0};

private:
    int FWake[2] = {-1, -1};
    std::thread FThread;
};

// Whether something takes TCP connections on ip:port (smbd once it is up), seen from this
// thread's namespace.
bool SmbdListens(const char* ip, int port = 445)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &addr.sin_addr);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        connected = poll(&p, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    close(fd);
    return connected;
}

// Whether this thread's namespace has an established TCP connection to ip:port.
bool ConnectedTo(const char* ip, int port)
{
    QFile tcp("/proc/thread-self/net/tcp");
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    in_addr addr{};
    inet_pton(AF_INET, ip, &addr);
    const QString remote = QString("%1:%2").arg(addr.s_addr, 8, 16, QLatin1Char('0')).arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && QString::fromLatin1(fields[2]).toUpper() == remote && fields[3] == "01")
            return true;
    }
    return false;
}

// Lists one container through the real piece; nothing when it cannot be opened.
std::optional<std::vector<TNetResource>> List(INetEnum& net, const TNetResource* container)
{
    auto session = net.OpenSession();
    std::unique_ptr<INetEnumeration> items;
    if (session->OpenEnum(container, items) != TNetEnumResult::Ok)
        return std::nullopt;
    std::vector<TNetResource> found;
    std::optional<TNetResource> entry;
    while (items->EnumResource(entry) == TNetEnumResult::Ok && entry)
        found.push_back(*entry);
    return found;
}

template <typename Cond>
bool RetryFor(int seconds, Cond cond)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(500000);
    }
    return true;
}

// The master speaks SMB1 and later, as a browse master must; the others SMB2 and later only,
// as servers do by default now, and SMB1 only over NetBIOS (port 139 alone), as old ones do.
const TTestServer MasterServer{ServerName, ServerComment, ServerIp, true, "NT1", "SMB3", {"alpha", "beta"}};
const TTestServer Smb2Server{Smb2Name, Smb2Comment, Smb2Ip, false, "SMB2_02", "SMB3", {"gamma"}};
const TTestServer OldServer{OldName, OldComment, OldIp, false, "NT1", "NT1", {"delta"}, TPeer::Samba, 139};

TNetResource ServerResource(const QString& name)
{
    TNetResource server;
    server.dwScope = RESOURCE_GLOBALNET;
    server.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    server.dwUsage = RESOURCEUSAGE_CONTAINER;
    server.RemoteName = "\\\\" + name;
    return server;
}

// The tree as "name | comment" lines, breadth first (a workgroup without its comment, which
// names its master once the list has it).
QStringList BreadthFirst(const CNetHoodSvc& svc)
{
    QStringList order;
    std::vector<const TNetHoodObject*> level;
    for (int i = 0; i < svc.Count(); ++i)
        level.push_back(svc.GetNode(i));
    while (!level.empty()) {
        std::vector<const TNetHoodObject*> next;
        for (const TNetHoodObject* node : level) {
            order << (node->NetResource().dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN
                          ? node->DisplayName()
                          : node->DisplayName() + " | " + node->Comment());
            for (const TNetHoodObject* c = node->FirstChild(); c; c = c->NextSibling())
                next.push_back(c);
        }
        level = next;
    }
    return order;
}

} // namespace

class NetHoodSamba : public ::testing::Test {
protected:
    // Opens against working servers get room for a loaded machine; against a silent server
    // the deadline is short, so that it is left soon.
    static constexpr int RoomyDeadlineMs = 20000;
    static constexpr int StepDeadlineMs = 4000;

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: creates network namespaces and runs smbd";
        for (const char* tool : {"ip", "smbd", "nmbd", "nmblookup"})
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
    }

    void StartLan(const std::vector<TTestServer>& servers, int stepDeadlineMs = RoomyDeadlineMs)
    {
        const QString failure = Lan.SetUp(servers);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(Lan.EnterClient().isEmpty());
        // libsmbclient reads $HOME/.smb/smb.conf in place of the machine's configuration.
        FOldHome = qgetenv("HOME");
        qputenv("HOME", Lan.ClientHome.toLocal8Bit());
        Net.emplace(Lan.ClientConf, 2000, stepDeadlineMs);
    }

    // Waits for the names the walk resolves: the workgroup's master name (nmbd holds it once
    // its election is over, some 20 s after it starts) and the servers' own names. The browse
    // list itself is in place from the start.
    void WaitForNames(const QStringList& names)
    {
        for (const QString& name : names)
            ASSERT_TRUE(RetryFor(120, [&] { return Lan.NameAnswers(name); }))
                << name.toStdString() << " never answered\n" << Lan.DaemonLogs();
    }

    void TearDown() override
    {
        Net.reset();
        Lan.TearDown();
        // Opens the walks left behind end by themselves once the servers are gone; waiting
        // for them keeps their memory from being counted as leaked at exit.
        QElapsedTimer timer;
        timer.start();
        while (LinuxNetEnumOpensRunning() > 0 && timer.elapsed() < 60000)
            usleep(50000);
        std::cout << "[ measured ] opens left behind ended " << timer.elapsed() << " ms after the servers went\n";
        if (!FOldHome.isNull())
            qputenv("HOME", FOldHome);
    }

    SambaLan Lan;
    std::optional<LinuxNetEnum> Net;

private:
    QByteArray FOldHome;
};

TEST_F(NetHoodSamba, ServerListsItsVisibleSharesWithComments)
{
    StartLan({MasterServer});
    WaitForNames({ServerName});
    const TNetResource server = ServerResource(ServerName);
    std::optional<std::vector<TNetResource>> shares;
    // smbd may still be starting when nmbd already answers.
    ASSERT_TRUE(RetryFor(60, [&] { return (shares = List(*Net, &server)).has_value(); }))
        << "the server's shares could not be listed";

    ASSERT_EQ(shares->size(), 2u);
    const QString prefix = QString("\\\\") + ServerName + "\\";
    EXPECT_EQ((*shares)[0].RemoteName, prefix + "alpha");
    EXPECT_EQ((*shares)[0].Comment, QString("First share"));
    EXPECT_EQ((*shares)[1].RemoteName, prefix + "beta");
    EXPECT_EQ((*shares)[1].Comment, QString("Second share"));
    for (const TNetResource& share : *shares) {
        EXPECT_EQ(share.dwDisplayType, RESOURCEDISPLAYTYPE_SHARE);
        EXPECT_EQ(share.dwType, RESOURCETYPE_DISK);
        EXPECT_EQ(share.dwUsage, RESOURCEUSAGE_CONNECTABLE);
    }

    // A name that no one answers fails within the timeout instead of hanging.
    const TNetResource nobody = ServerResource("NOSUCHHOST");
    EXPECT_FALSE(List(*Net, &nobody));
}

TEST_F(NetHoodSamba, WalkListsTheWorkgroupAndServersOfEveryProtocolWithoutConfiguration)
{
    StartLan({MasterServer, Smb2Server, OldServer});
    WaitForNames({QString(Workgroup) + "#1d", ServerName, Smb2Name, OldName});
    for (const TTestServer& server : {MasterServer, Smb2Server, OldServer})
        ASSERT_TRUE(RetryFor(120, [&] { return SmbdListens(server.Ip, server.Port ? server.Port : 445); }))
            << "no smbd on " << server.Ip;

    CNetHoodSvc svc(*Net);
    int updated = 0;
    QStringList found;
    svc.OnUpdated = [&](CNetHoodSvc*) { ++updated; };
    svc.OnComputerFound = [&](const QString& name) { found << name; };
    svc.Update();
    ASSERT_TRUE(RetryFor(60, [&] { return updated > 0; }));
    QCoreApplication::processEvents();

    std::lock_guard guard(svc.Lock);
    ASSERT_TRUE(svc.IsIdle());
    const QString server = QString("\\\\") + ServerName, smb2 = QString("\\\\") + Smb2Name,
                  old = QString("\\\\") + OldName;
    EXPECT_EQ(found, QStringList({OldName, ServerName, Smb2Name}));
    EXPECT_EQ(svc.Servers(), QStringList({old, server, smb2}));

    // Breadth first: the workgroup (listed over SMB1 from a master that would rather speak
    // SMB3), its servers, then the shares of each whatever protocols and ports it speaks.
    EXPECT_EQ(BreadthFirst(svc).join('\n').toStdString(),
              QStringList({QString(Workgroup), old + " | " + OldComment, server + " | " + ServerComment,
                           smb2 + " | " + Smb2Comment, old + "\\delta | Fourth share",
                           server + "\\alpha | First share", server + "\\beta | Second share",
                           smb2 + "\\gamma | Third share"})
                  .join('\n')
                  .toStdString());
    ASSERT_EQ(svc.Count(), 1);
    EXPECT_EQ(svc.GetNode(0)->NetResource().dwDisplayType, RESOURCEDISPLAYTYPE_DOMAIN);
    EXPECT_EQ(svc.GetNode(0)->FirstChild()->NetResource().dwDisplayType, RESOURCEDISPLAYTYPE_SERVER);
}

// A server that takes the connection and never answers: a listener that reads nothing, and
// a real smbd stopped after it served once.
struct UnresponsiveCase {
    const char* Name;
    TPeer Peer;
    friend void PrintTo(const UnresponsiveCase& c, std::ostream* os) { *os << c.Name; }
};

class NetHoodSambaUnresponsive : public NetHoodSamba,
                                 public ::testing::WithParamInterface<UnresponsiveCase> {};

TEST_P(NetHoodSambaUnresponsive, UpdateStopAndDestructionNeverWaitForTheServer)
{
    TTestServer master = MasterServer;
    master.Peer = GetParam().Peer;
    StartLan({master}, StepDeadlineMs);
    SilentListener silent;
    if (GetParam().Peer == TPeer::NmbdOnly) {
        ASSERT_TRUE(silent.Start(Lan.ServerNamespace(ServerName), ServerIp));
        WaitForNames({QString(Workgroup) + "#1d"});
    } else {
        WaitForNames({QString(Workgroup) + "#1d"});
        // Served once, then stopped: the kernel still takes connections for it.
        ASSERT_TRUE(RetryFor(120, [&] { return List(*Net, nullptr).has_value(); }));
        Lan.SignalSmbd(ServerName, SIGSTOP);
    }
    const auto talking = [] { return ConnectedTo(ServerIp, 445) || ConnectedTo(ServerIp, 139); };
    QElapsedTimer timer;

    // Left alone, the walk gives up on the server and ends by itself.
    {
        CNetHoodSvc svc(*Net);
        int updated = 0;
        svc.OnUpdated = [&](CNetHoodSvc*) { ++updated; };
        timer.start();
        svc.Update();
        const qint64 update = timer.elapsed();
        ASSERT_TRUE(RetryFor(30, talking)) << "the walk never reached the server";
        ASSERT_TRUE(RetryFor(60, [&] { return updated > 0; }));
        const qint64 ended = timer.elapsed();
        std::lock_guard guard(svc.Lock);
        EXPECT_TRUE(svc.IsIdle());
        EXPECT_EQ(svc.Count(), 0);
        std::cout << "[ measured ] " << GetParam().Name << ": Update " << update
                  << " ms, walk ended by itself after " << ended << " ms\n";
        EXPECT_LT(update, 1000);
        // The deadline of the open plus a generous margin; without one it took tens of seconds.
        EXPECT_LT(ended, StepDeadlineMs + 7000);
    }

    // Stopped, updated (the tree's menu) and destroyed (quitting) while walks wait for the
    // server.
    auto svc = std::make_unique<CNetHoodSvc>(*Net);
    int updated = 0;
    svc->OnUpdated = [&](CNetHoodSvc*) { ++updated; };
    svc->Update();
    ASSERT_TRUE(RetryFor(30, talking));
    usleep(300000);
    timer.start();
    svc->StopUpdate();
    const qint64 stop = timer.elapsed();
    EXPECT_TRUE(svc->IsIdle());
    ASSERT_TRUE(RetryFor(5, [&] { return updated == 1; }));

    svc->Update();
    usleep(300000);
    ASSERT_FALSE(svc->IsIdle());
    timer.start();
    svc->Update();
    const qint64 update = timer.elapsed();
    EXPECT_FALSE(svc->IsIdle());
    ASSERT_TRUE(RetryFor(5, [&] { return updated == 2; }));
    usleep(300000);
    timer.start();
    svc.reset();
    const qint64 destroy = timer.elapsed();
    std::cout << "[ measured ] " << GetParam().Name << ": StopUpdate during a walk " << stop
              << " ms, Update during a walk " << update << " ms, destruction during a walk " << destroy
              << " ms\n";
    EXPECT_LT(stop, 1000);
    EXPECT_LT(update, 1000);
    EXPECT_LT(destroy, 1000);
    if (GetParam().Peer == TPeer::NmbdOnly) {
        EXPECT_GE(silent.Accepted.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, NetHoodSambaUnresponsive,
                         ::testing::Values(UnresponsiveCase{"SilentListener", TPeer::NmbdOnly},
                                           UnresponsiveCase{"StoppedSmbd", TPeer::Samba}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Servers that take the connection on both SMB ports and never answer, in the browse list
// beside a working one.
class NetHoodSambaSilentServers : public NetHoodSamba, public ::testing::WithParamInterface<int> {};

TEST_P(NetHoodSambaSilentServers, EachCostsAtMostOneStepDeadlineAndTheWorkingServerIsListed)
{
    static const char* const silentNames[] = {"VSLMUTE1", "VSLMUTE2", "VSLMUTE3"};
    static const char* const silentIps[] = {"10.231.7.11", "10.231.7.12", "10.231.7.13"};
    const int silentCount = GetParam();
    std::vector<TTestServer> servers {MasterServer};
    for (int i = 0; i < silentCount; ++i)
        servers.push_back({silentNames[i], "Silent server", silentIps[i], false, "NT1", "SMB3", {}, TPeer::NmbdOnly});
    StartLan(servers);
    // The program's own timeouts, of which the README tells.
    Net.emplace(Lan.ClientConf);
    constexpr int ProgramStepDeadlineMs = 8000;
    std::vector<std::unique_ptr<SilentListener>> silent;
    QStringList names {QString(Workgroup) + "#1d", ServerName};
    for (int i = 0; i < silentCount; ++i) {
        silent.push_back(std::make_unique<SilentListener>());
        ASSERT_TRUE(silent.back()->Start(Lan.ServerNamespace(silentNames[i]), silentIps[i]));
        names << silentNames[i];
    }
    WaitForNames(names);
    ASSERT_TRUE(RetryFor(120, [] { return SmbdListens(ServerIp); })) << "no smbd on " << ServerIp;

    CNetHoodSvc svc(*Net);
    int updated = 0;
    svc.OnUpdated = [&](CNetHoodSvc*) { ++updated; };
    QElapsedTimer timer;
    timer.start();
    svc.Update();
    ASSERT_TRUE(RetryFor(silentCount * 30 + 60, [&] { return updated > 0; }));
    const qint64 walk = timer.elapsed();
    std::cout << "[ measured ] " << silentCount << " silent server(s): the walk ended after " << walk << " ms\n";
    // Each silent server at most one step's deadline; the working steps a few seconds in all.
    EXPECT_LT(walk, silentCount * ProgramStepDeadlineMs + 6000);

    std::lock_guard guard(svc.Lock);
    ASSERT_TRUE(svc.IsIdle());
    const QStringList tree = BreadthFirst(svc);
    const QString server = QString("\\\\") + ServerName;
    EXPECT_TRUE(tree.contains(server + "\\alpha | First share")) << tree.join('\n').toStdString();
    EXPECT_TRUE(tree.contains(server + "\\beta | Second share")) << tree.join('\n').toStdString();
    for (int i = 0; i < silentCount; ++i) {
        EXPECT_TRUE(tree.contains(QString("\\\\%1 | Silent server").arg(silentNames[i]))) << tree.join('\n').toStdString();
        EXPECT_GE(silent[static_cast<std::size_t>(i)]->Accepted.load(), 1) << "the walk never reached " << silentNames[i];
    }
    // Shares of the working server and nothing more: no silent server has children.
    EXPECT_EQ(tree.size(), 1 + 1 + silentCount + 2);
}

INSTANTIATE_TEST_SUITE_P(Counts, NetHoodSambaSilentServers, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? std::string("One") : std::string("Three"); });
