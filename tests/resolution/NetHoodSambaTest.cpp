// The walk against a real Samba server: smbd and nmbd run in a network namespace of their
// own, joined by a veth pair to a second namespace where the test's walker runs. Both
// sides read private configurations only; nothing reaches the machine's network.
#include "platform/linux_NetEnum.h"
#include "resolution/NetHoodSvc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr char Workgroup[] = "VSLGROUP";
constexpr char ServerName[] = "VSLSERVER";
constexpr char ServerComment[] = "Vestrel test server";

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

// Two namespaces joined by a veth pair, smbd and nmbd in the server one. Everything it
// creates it removes again, whatever state set-up reached.
class SambaPair {
public:
    QString SetUp()
    {
        const QString tag = QString::number(getpid());
        FServerNs = "vslnh-s" + tag;
        FClientNs = "vslnh-c" + tag;
        const QString serverIf = "vnhs" + tag, clientIf = "vnhc" + tag;
        if (!FDir.isValid())
            return "no temporary folder";
        const QString root = FDir.path();
        // smbd reads its browse list as the guest user.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        for (const char* sub : {"run", "lock", "state", "cache", "private", "log", "alpha", "beta",
                                "hidden", "client/.smb"})
            QDir(root).mkpath(sub);

        const QStringList steps[] = {
            {"netns", "add", FServerNs},
            {"netns", "add", FClientNs},
            {"link", "add", serverIf, "type", "veth", "peer", "name", clientIf},
            {"link", "set", serverIf, "netns", FServerNs},
            {"link", "set", clientIf, "netns", FClientNs},
            {"-n", FServerNs, "addr", "add", "10.231.7.1/24", "dev", serverIf},
            {"-n", FClientNs, "addr", "add", "10.231.7.2/24", "dev", clientIf},
            {"-n", FServerNs, "link", "set", serverIf, "up"},
            {"-n", FClientNs, "link", "set", clientIf, "up"},
            {"-n", FServerNs, "link", "set", "lo", "up"},
            {"-n", FClientNs, "link", "set", "lo", "up"},
        };
        for (const QStringList& step : steps) {
            if (!RunQuietly("ip", step))
                return "ip " + step.join(' ') + " failed";
            if (step.size() > 1 && step[0] == "netns")
                FCreatedNs << step[2];
        }

        FServerConf = root + "/smb.conf";
        const QString server = QString(R"([global]
workgroup = %1
netbios name = %2
server string = %3
interfaces = %4
bind interfaces only = yes
pid directory = %5/run
lock directory = %5/lock
state directory = %5/state
cache directory = %5/cache
private dir = %5/private
ncalrpc dir = %5/run/ncalrpc
log file = %5/log/%m.log
log level = 1
server role = standalone server
map to guest = bad user
guest account = nobody
server min protocol = NT1
local master = yes
preferred master = yes
domain master = yes
os level = 65
name resolve order = bcast
load printers = no
printcap name = /dev/null
disable spoolss = yes
[alpha]
path = %5/alpha
comment = First share
guest ok = yes
read only = yes
[beta]
path = %5/beta
comment = Second share
guest ok = yes
read only = yes
[secret$]
path = %5/hidden
comment = Hidden share
guest ok = yes
read only = yes
)").arg(Workgroup, ServerName, ServerComment, serverIf, root);
        // SMB1 on the client side too: the browse list travels only over it.
        const QString client = QString(R"([global]
workgroup = %1
netbios name = VSLWALKER
interfaces = %2
bind interfaces only = yes
client min protocol = NT1
client max protocol = NT1
name resolve order = bcast
lock directory = %3/client
state directory = %3/client
cache directory = %3/client
private dir = %3/client
)").arg(Workgroup, clientIf, root);
        ClientHome = root + "/client";
        ClientConf = ClientHome + "/.smb/smb.conf";
        if (!WriteFile(FServerConf, server) || !WriteFile(ClientConf, client))
            return "cannot write the configurations";

        for (const char* daemon : {"/usr/sbin/smbd", "/usr/sbin/nmbd"}) {
            const pid_t pid = fork();
            if (pid == 0) {
                // A group of their own: what they signal to their group must not reach us.
                setsid();
                if (const int null = open("/dev/null", O_RDWR); null >= 0) {
                    dup2(null, 0);
                    dup2(null, 1);
                    dup2(null, 2);
                }
                // A clean start: no descriptors, signal mask or environment of ours.
                close_range(3, ~0U, 0);
                sigset_t none;
                sigemptyset(&none);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                const QByteArray ns = FServerNs.toLocal8Bit(), conf = FServerConf.toLocal8Bit();
                const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
                execle("/usr/bin/ip", "ip", "netns", "exec", ns.constData(), daemon, "-F",
                       "--no-process-group", "-s", conf.constData(), static_cast<char*>(nullptr), env);
                _exit(127);
            }
            if (pid < 0)
                return "fork failed";
            FDaemons.push_back(pid);
        }
        return {};
    }

    // Moves the calling thread (and the threads it starts from now on) into the client side.
    QString EnterClient()
    {
        FHomeNs = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int ns = open(("/run/netns/" + FClientNs).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        const bool entered = FHomeNs >= 0 && ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            close(ns);
        return entered ? QString() : "cannot enter the client namespace";
    }

    void TearDown()
    {
        if (FHomeNs >= 0) {
            setns(FHomeNs, CLONE_NEWNET);
            close(FHomeNs);
            FHomeNs = -1;
        }
        for (pid_t pid : FDaemons)
            kill(-pid, SIGTERM);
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
        if (FCreatedNs.contains(FServerNs)) {
            QProcess pids;
            pids.start("ip", {"netns", "pids", FServerNs});
            pids.waitForFinished(5000);
            for (const QByteArray& line : pids.readAllStandardOutput().split('\n'))
                if (const int pid = line.trimmed().toInt(); pid > 0)
                    kill(pid, SIGKILL);
        }
        for (const QString& ns : FCreatedNs)
            RunQuietly("ip", {"netns", "del", ns});
        FCreatedNs.clear();
    }

    QString ClientHome;
    QString ClientConf;

private:
    QTemporaryDir FDir;
    QString FServerNs, FClientNs, FServerConf;
    QStringList FCreatedNs;
    std::vector<pid_t> FDaemons;
    int FHomeNs = -1;
};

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

const TNetResource* Find(const std::vector<TNetResource>& list, const QString& remoteName)
{
    for (const TNetResource& r : list)
        if (r.RemoteName == remoteName)
            return &r;
    return nullptr;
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

} // namespace

class NetHoodSamba : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: creates network namespaces and runs smbd";
        for (const char* tool : {"ip", "smbd", "nmbd"})
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        const QString failure = Pair.SetUp();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(Pair.EnterClient().isEmpty());
        // libsmbclient reads $HOME/.smb/smb.conf in place of the machine's configuration.
        FOldHome = qgetenv("HOME");
        qputenv("HOME", Pair.ClientHome.toLocal8Bit());
        Net.emplace(Pair.ClientConf, 2000);
    }

    void TearDown() override
    {
        Net.reset();
        Pair.TearDown();
        if (!FOldHome.isNull())
            qputenv("HOME", FOldHome);
    }

    TNetResource ServerResource() const
    {
        TNetResource server;
        server.dwScope = RESOURCE_GLOBALNET;
        server.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
        server.dwUsage = RESOURCEUSAGE_CONTAINER;
        server.RemoteName = QString("\\\\") + ServerName;
        return server;
    }

    SambaPair Pair;
    std::optional<LinuxNetEnum> Net;

private:
    QByteArray FOldHome;
};

TEST_F(NetHoodSamba, ServerListsItsVisibleSharesWithComments)
{
    const TNetResource server = ServerResource();
    std::optional<std::vector<TNetResource>> shares;
    ASSERT_TRUE(RetryFor(30, [&] { return (shares = List(*Net, &server)).has_value(); }))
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
    TNetResource nobody = server;
    nobody.RemoteName = "\\\\NOSUCHHOST";
    EXPECT_FALSE(List(*Net, &nobody));
}

TEST_F(NetHoodSamba, WalkFillsTheTreeFromTheWorkgroupDown)
{
    // nmbd needs its election (some 25 s) before it answers for the workgroup and lists
    // itself in the browse list.
    const bool browsable = RetryFor(90, [&] {
        const auto top = List(*Net, nullptr);
        const TNetResource* group = top ? Find(*top, Workgroup) : nullptr;
        const auto servers = group ? List(*Net, group) : std::nullopt;
        return servers && Find(*servers, QString("\\\\") + ServerName);
    });
    ASSERT_TRUE(browsable) << "the workgroup's browse list never showed the server";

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
    EXPECT_EQ(found, QStringList({ServerName}));
    EXPECT_EQ(svc.Servers(), QStringList({QString("\\\\") + ServerName}));

    // Breadth first: workgroup, then its server, then the server's shares.
    QStringList order;
    std::vector<const TNetHoodObject*> level;
    for (int i = 0; i < svc.Count(); ++i)
        level.push_back(svc.GetNode(i));
    while (!level.empty()) {
        std::vector<const TNetHoodObject*> next;
        for (const TNetHoodObject* node : level) {
            // A workgroup's comment names its master browser once the list has it.
            order << (node->NetResource().dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN
                          ? node->DisplayName()
                          : node->DisplayName() + " | " + node->Comment());
            for (const TNetHoodObject* c = node->FirstChild(); c; c = c->NextSibling())
                next.push_back(c);
        }
        level = next;
    }
    const QString server = QString("\\\\") + ServerName;
    EXPECT_EQ(order.join('\n').toStdString(),
              QStringList({QString(Workgroup), server + " | " + ServerComment,
                           server + "\\alpha | First share", server + "\\beta | Second share"})
                  .join('\n')
                  .toStdString());
    ASSERT_EQ(svc.Count(), 1);
    EXPECT_EQ(svc.GetNode(0)->NetResource().dwDisplayType, RESOURCEDISPLAYTYPE_DOMAIN);
    EXPECT_EQ(svc.GetNode(0)->FirstChild()->NetResource().dwDisplayType, RESOURCEDISPLAYTYPE_SERVER);
}

TEST_F(NetHoodSamba, DestructionDuringAWalkWaitsOnlyForTheCurrentCall)
{
    for (int i = 0; i < 5; ++i) {
        auto svc = std::make_unique<CNetHoodSvc>(*Net);
        svc->Update();
        usleep(i * 30000);
        QElapsedTimer timer;
        timer.start();
        svc.reset();
        // One call is bounded by the 2 s timeout plus a name query; a hang would not be.
        EXPECT_LT(timer.elapsed(), 8000) << "walk " << i;
    }
}
