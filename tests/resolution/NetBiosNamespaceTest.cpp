// The NetBIOS fallback of the name lookup against a real nmbd: nmbd runs in a network
// namespace of its own, joined by a veth pair to a second one where this test program runs
// again with a hosts file that knows neither machine and no name server, so the C
// library's resolver finds nothing and only NetBIOS can answer. Nothing reaches the
// machine's network. The parent test needs root; the scenario it starts is disabled in
// ordinary runs.
#include "resolution/ComputersResolution.h"

#include "net/IntrfcesSvc.h"
#include "platform/linux_InterfaceTable.h"
#include "platform/linux_NameLookup.h"
#include "resolution/ResolutionTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

const char* const kInsideVariable = "VESTREL_IN_NETBIOS_NAMESPACE";
const char* const kPeerIP = "10.233.5.1";
const char* const kOwnIP = "10.233.5.2";

bool RunQuietly(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool WriteFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

// Two namespaces joined by a veth pair, nmbd in the peer one. Everything it creates it
// removes again, whatever state set-up reached.
class NmbdPair {
public:
    ~NmbdPair() { TearDown(); }

    QString SetUp()
    {
        const QString tag = QString::number(getpid());
        PeerNs = "nbs" + tag;
        OwnNs = "nbc" + tag;
        const QString peerIf = "nbvs" + tag, ownIf = "nbvc" + tag;
        if (!Dir.isValid())
            return "no temporary folder";
        const QString root = Dir.path();
        for (const char* sub : {"run", "lock", "state", "cache", "private", "log"})
            QDir(root).mkpath(sub);

        const QStringList steps[] = {
            {"netns", "add", PeerNs},
            {"netns", "add", OwnNs},
            {"link", "add", peerIf, "type", "veth", "peer", "name", ownIf},
            {"link", "set", peerIf, "netns", PeerNs},
            {"link", "set", ownIf, "netns", OwnNs},
            {"-n", PeerNs, "addr", "add", QString(kPeerIP) + "/24", "dev", peerIf},
            {"-n", OwnNs, "addr", "add", QString(kOwnIP) + "/24", "dev", ownIf},
            {"-n", PeerNs, "link", "set", peerIf, "up"},
            {"-n", OwnNs, "link", "set", ownIf, "up"},
            {"-n", PeerNs, "link", "set", "lo", "up"},
            {"-n", OwnNs, "link", "set", "lo", "up"},
        };
        for (const QStringList& step : steps) {
            if (!RunQuietly("ip", step))
                return "ip " + step.join(' ') + " failed";
            if (step.size() > 1 && step[0] == "netns")
                FCreatedNs << step[2];
        }

        const QString conf = root + "/smb.conf";
        const QString text = QString(R"([global]
workgroup = NBGROUP
netbios name = NBPEER
netbios aliases = NBFILES
interfaces = %1
bind interfaces only = yes
pid directory = %2/run
lock directory = %2/lock
state directory = %2/state
cache directory = %2/cache
private dir = %2/private
ncalrpc dir = %2/run/ncalrpc
log file = %2/log/nmbd.log
log level = 1
local master = no
dns proxy = no
)").arg(peerIf, root);
        if (!WriteFile(conf, text))
            return "cannot write the configuration";
        // The scenario's resolver: a hosts file that knows neither machine, no name server.
        if (!WriteFile(root + "/hosts", "127.0.0.1 localhost\n") || !WriteFile(root + "/nsswitch.conf", "hosts: files\n")
            || !WriteFile(root + "/resolv.conf", "nameserver 127.0.0.1\n"))
            return "cannot write the resolver files";

        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (const int null = open("/dev/null", O_RDWR); null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            close_range(3, ~0U, 0);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const QByteArray ns = PeerNs.toLocal8Bit(), file = conf.toLocal8Bit();
            const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
            execle("/usr/bin/ip", "ip", "netns", "exec", ns.constData(), "/usr/sbin/nmbd", "-F",
                   "--no-process-group", "-s", file.constData(), static_cast<char*>(nullptr), env);
            _exit(127);
        }
        if (pid < 0)
            return "fork failed";
        FDaemon = pid;
        return {};
    }

    void TearDown()
    {
        if (FDaemon > 0) {
            kill(-FDaemon, SIGTERM);
            for (int i = 0; i < 40 && waitpid(FDaemon, nullptr, WNOHANG) == 0; ++i)
                usleep(50000);
            if (waitpid(FDaemon, nullptr, WNOHANG) == 0) {
                kill(-FDaemon, SIGKILL);
                waitpid(FDaemon, nullptr, 0);
            }
            FDaemon = -1;
        }
        for (const QString& ns : FCreatedNs)
            RunQuietly("ip", {"netns", "del", ns});
        FCreatedNs.clear();
    }

    QTemporaryDir Dir;
    QString PeerNs, OwnNs;

private:
    QStringList FCreatedNs;
    pid_t FDaemon = -1;
};

TEST(NetBiosInNamespace, NmbdAnswersNodeStatusAndBroadcastNameQueries)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: creates network namespaces and runs nmbd";
    for (const char* tool : {"ip", "nmbd"})
        if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    NmbdPair pair;
    const QString failure = pair.SetUp();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // ip netns exec gives the child a mount namespace of its own, so the binds stay there.
    const QString script = QStringLiteral("set -e; for f in hosts nsswitch.conf resolv.conf; do "
                                          "mount --bind \"$1/$f\" \"$(readlink -f /etc/$f)\"; done; "
                                          "exec \"$2\" --gtest_also_run_disabled_tests "
                                          "--gtest_filter=NetBiosScenario.DISABLED_LookupsAgainstNmbd");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("ip"), {"netns", "exec", pair.OwnNs, "sh", "-c", script, "sh", pair.Dir.path(), self});
    ASSERT_TRUE(child.waitForStarted(5000));
    if (!child.waitForFinished(150000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "scenario did not finish in time:\n" << child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One lookup through the platform piece: its first result, or nothing.
std::optional<TNameLookupResult> LookUp(INameLookup& lookup, TLookupKind kind, const QString& text)
{
    const auto query = lookup.Begin(kind, text);
    if (!query)
        return std::nullopt;
    TNameLookupResult result;
    if (!query->Next(result))
        return std::nullopt;
    return result;
}

struct TComputerSeen {
    QString Name;
    QStringList Names;
    std::vector<IP4> IPs;
};

std::optional<TComputerSeen> Seen(CComputerResolutionSvc& svc, const QString& name)
{
    std::lock_guard guard(svc.Lock());
    TComputerObject* computer = svc.FindByName(name);
    if (!computer)
        return std::nullopt;
    TComputerSeen seen {computer->Name, {}, computer->IPs};
    computer->GetNames(seen.Names);
    return seen;
}

TEST(NetBiosScenario, DISABLED_LookupsAgainstNmbd)
{
    if (!qEnvironmentVariableIsSet(kInsideVariable))
        GTEST_SKIP() << "runs only inside the namespace that NetBiosInNamespace sets up";
    const IP4 peer = Ip(kPeerIP);

    LinuxInterfaceTable table;
    TVestrelInterfaces interfaces(table);
    const int adapter = interfaces.IndexOfIP(Ip(kOwnIP));
    ASSERT_GE(adapter, 0);
    interfaces.SetSelected(adapter, true);
    ASSERT_EQ(interfaces.SelectedBroadcasts(), std::vector<IP4> {Ip("10.233.5.255")});
    LinuxNameLookup lookup([&interfaces] { return interfaces.SelectedBroadcasts(); });

    // The system resolver knows neither the address nor the names.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(peer);
    char host[NI_MAXHOST];
    ASSERT_NE(getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                          NI_NAMEREQD), 0);
    addrinfo* found = nullptr;
    ASSERT_NE(getaddrinfo("NBFILES", nullptr, nullptr, &found), 0);

    // nmbd answers name queries once it has registered its names.
    const auto started = Clock::now();
    std::optional<TNameLookupResult> status, answer;
    while (!(status = LookUp(lookup, TLookupKind::AddressToName, kPeerIP)) && SecondsSince(started) < 60)
        SettleFor(0.5);
    ASSERT_TRUE(status) << "nmbd never answered a node status query";
    EXPECT_EQ(status->Name, "NBPEER");
    EXPECT_EQ(status->IPs, std::vector<IP4> {peer});
    while (!(answer = LookUp(lookup, TLookupKind::NameToAddress, "NBFILES")) && SecondsSince(started) < 60)
        SettleFor(0.5);
    ASSERT_TRUE(answer) << "nmbd never answered a name query";
    EXPECT_EQ(answer->Name, "NBFILES");
    EXPECT_EQ(answer->IPs, std::vector<IP4> {peer});

    {
        // An event's source address gets the machine's NetBIOS name, and the name of a
        // server found in the neighbourhood gets its address.
        CComputerResolutionSvc svc(lookup, LinuxMonotonicClock::Instance(), 3600);
        {
            std::lock_guard guard(svc.Lock());
            EXPECT_EQ(svc.ComputerByIP(peer), nullptr) << "unknown at first, queued";
        }
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard guard(svc.Lock());
            return svc.ComputerByIP(peer) != nullptr;
        }, 10));
        {
            std::lock_guard guard(svc.Lock());
            EXPECT_EQ(svc.ComputerByIP(peer)->Name, "NBPEER");
        }
        EXPECT_TRUE(svc.RequestName(QStringLiteral("nbfiles")));
        ASSERT_TRUE(WaitUntil([&] { return Seen(svc, QStringLiteral("nbfiles")).has_value(); }, 10));
        const TComputerSeen files = *Seen(svc, QStringLiteral("NBFILES"));
        EXPECT_EQ(files.Name, "NBPEER") << "the address belongs to the machine already known";
        EXPECT_EQ(files.Names, QStringList({"nbfiles", "NBPEER"}));
        EXPECT_EQ(files.IPs, std::vector<IP4> {peer});
    }
    {
        CComputerResolutionSvc svc(lookup, LinuxMonotonicClock::Instance(), 3600);
        EXPECT_TRUE(svc.RequestName(QStringLiteral("NbPeer")));
        ASSERT_TRUE(WaitUntil([&] { return Seen(svc, QStringLiteral("nbpeer")).has_value(); }, 10));
        EXPECT_EQ(Seen(svc, QStringLiteral("nbpeer"))->IPs, std::vector<IP4> {peer});
    }

    // A name nobody has: the broadcasts go unanswered and the lookup gives up in bounded time.
    auto asked = Clock::now();
    EXPECT_FALSE(LookUp(lookup, TLookupKind::NameToAddress, "NOSUCHPC"));
    EXPECT_LT(SecondsSince(asked), 6.0);
    // Names that cannot be NetBIOS names and networks not selected are not broadcast for.
    asked = Clock::now();
    EXPECT_FALSE(LookUp(lookup, TLookupKind::NameToAddress, "nbfiles.office"));
    interfaces.SetSelected(adapter, false);
    EXPECT_FALSE(LookUp(lookup, TLookupKind::NameToAddress, "NBFILES"));
    EXPECT_LT(SecondsSince(asked), 1.0);
    interfaces.SetSelected(adapter, true);

    // A node that takes the query and never answers: ending the lookup returns its fetch at
    // once and stops the retries.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in own {};
    own.sin_family = AF_INET;
    own.sin_port = htons(137);
    own.sin_addr.s_addr = htonl(Ip(kOwnIP));
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    const auto query = lookup.Begin(TLookupKind::AddressToName, kOwnIP);
    ASSERT_TRUE(query);
    auto fetch = std::async(std::launch::async, [&query] {
        TNameLookupResult result;
        return query->Next(result);
    });
    pollfd waiting {silent, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "no node status query came";
    char buffer[512];
    ASSERT_GT(recv(silent, buffer, sizeof buffer, 0), 0);
    const auto ended = Clock::now();
    query->End();
    EXPECT_FALSE(fetch.get());
    EXPECT_LT(SecondsSince(ended), 0.5);
    waiting.revents = 0;
    EXPECT_EQ(poll(&waiting, 1, 2500), 0) << "the query was sent again after the lookup ended";

    // The service's destruction while such a lookup waits does not wait for it.
    auto svc = std::make_unique<CComputerResolutionSvc>(lookup, LinuxMonotonicClock::Instance(), 3600);
    svc->RequestIP(Ip(kOwnIP));
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "no node status query came";
    const auto destroying = Clock::now();
    svc.reset();
    EXPECT_LT(SecondsSince(destroying), 0.5);
    close(silent);
}

} // namespace
