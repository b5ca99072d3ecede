// End to end through the C library's resolver: this test program runs again inside a mount
// and network namespace of its own, with its own hosts file, nsswitch.conf and
// resolv.conf bound over the machine's, and there the service resolves for real.
// The parent tests need root; the scenarios they start are disabled in ordinary runs.
#include "resolution/ComputersResolution.h"

#include "platform/linux_NameLookup.h"
#include "resolution/ResolutionTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>

namespace {

const char* const kInsideVariable = "VESTREL_IN_NAME_NAMESPACE";

const char* const kHosts = "127.0.0.1 localhost\n"
                           "10.77.0.5 fs01 fileserver\n"
                           "10.77.0.6 printer\n";

bool InsideTestNamespace()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

#define SKIP_UNLESS_INSIDE()                                                                        \
    if (!InsideTestNamespace())                                                                     \
    GTEST_SKIP() << "runs only inside the namespace that NameResolutionInNamespace sets up"

// Runs one disabled scenario of this program in a fresh namespace with the given files.
void RunScenario(const char* scenario, const char* nsswitch, const char* resolvConf)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount and network namespace";
    if (QProcess::execute(QStringLiteral("unshare"), {"--mount", "--net", "true"}) != 0)
        GTEST_SKIP() << "unshare --mount --net is refused here (no CAP_SYS_ADMIN?)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&dir](const char* name, const char* text) {
        std::ofstream(dir.filePath(QString::fromLatin1(name)).toStdString()) << text;
    };
    write("hosts", kHosts);
    write("nsswitch.conf", nsswitch);
    write("resolv.conf", resolvConf);

    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString script =
        QStringLiteral("set -e; for f in hosts nsswitch.conf resolv.conf; do "
                       "mount --bind \"$1/$f\" \"$(readlink -f /etc/$f)\"; done; "
                       "ip link set lo up; exec \"$2\" --gtest_also_run_disabled_tests "
                       "--gtest_filter=NameResolutionScenario.DISABLED_%1")
            .arg(QString::fromLatin1(scenario));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), {"--mount", "--net", "--propagation", "private", "sh", "-c",
                                            script, "sh", dir.path(), self});
    ASSERT_TRUE(child.waitForStarted(5000));
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "scenario did not finish in time:\n" << child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(NameResolutionInNamespace, HostsFileLookupsThroughTheThreads)
{
    RunScenario("HostsFile", "hosts: files\n", "nameserver 127.0.0.1\n");
}

TEST(NameResolutionInNamespace, StopWhileTheNameServerNeverAnswers)
{
    RunScenario("SilentNameServer", "hosts: files dns\n",
                "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n");
}

QStringList NamesOf(CComputerResolutionSvc& svc, const QString& name)
{
    std::lock_guard guard(svc.Lock());
    QStringList names;
    if (TComputerObject* computer = svc.FindByName(name))
        computer->GetNames(names);
    return names;
}

std::vector<IP4> IPsOf(CComputerResolutionSvc& svc, const QString& name)
{
    std::lock_guard guard(svc.Lock());
    TComputerObject* computer = svc.FindByName(name);
    return computer ? computer->IPs : std::vector<IP4> {};
}

TEST(NameResolutionScenario, DISABLED_HostsFile)
{
    SKIP_UNLESS_INSIDE();
    CComputerResolutionSvc svc(LinuxNameLookup::Instance(), LinuxMonotonicClock::Instance(), 3600);
    int changes = 0;
    svc.OnChange = [&changes](CComputerResolutionSvc*) { ++changes; };

    // Asked for by an alias in other letters: the hosts file's own name comes back and
    // the name asked for becomes an alias.
    EXPECT_TRUE(svc.RequestName(QStringLiteral("FILESERVER")));
    ASSERT_TRUE(WaitUntil([&] { return !IPsOf(svc, QStringLiteral("fs01")).empty(); }));
    EXPECT_EQ(IPsOf(svc, QStringLiteral("fs01")), std::vector<IP4> {Ip("10.77.0.5")});
    EXPECT_EQ(NamesOf(svc, QStringLiteral("fs01")), QStringList({"FILESERVER", "fs01"}));
    EXPECT_FALSE(svc.RequestName(QStringLiteral("fileserver")));
    EXPECT_FALSE(svc.RequestIP(Ip("10.77.0.5")));

    // Reverse: an address in the hosts file becomes a computer with the name it has there.
    EXPECT_TRUE(svc.RequestIP(Ip("10.77.0.6")));
    ASSERT_TRUE(WaitUntil([&] { return !svc.RequestIP(Ip("10.77.0.6")); }));
    EXPECT_EQ(IPsOf(svc, QStringLiteral("printer")), std::vector<IP4> {Ip("10.77.0.6")});

    // An address that no name belongs to lands in the negative cache.
    EXPECT_TRUE(svc.RequestIP(Ip("10.77.0.99")));
    ASSERT_TRUE(WaitUntil([&] { return svc.IsUnresolvable(Ip("10.77.0.99")); }));
    EXPECT_TRUE(svc.RequestIP(Ip("10.77.0.99")));
    EXPECT_EQ(svc.IPQueueCount(), 0u);

    EXPECT_TRUE(svc.RequestName(QStringLiteral("nosuchhost")));
    ASSERT_TRUE(WaitUntil([&] { return svc.NameQueueCount() == 0; }));
    SettleFor(0.2);
    std::lock_guard guard(svc.Lock());
    EXPECT_EQ(svc.Count(), 2);
    EXPECT_GE(changes, 2);
}

TEST(NameResolutionScenario, DISABLED_SilentNameServer)
{
    SKIP_UNLESS_INSIDE();
    // A name server that takes queries and never answers.
    const int server = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    auto svc = std::make_unique<CComputerResolutionSvc>(LinuxNameLookup::Instance(),
                                                        LinuxMonotonicClock::Instance(), 3600);
    svc->RequestIP(Ip("10.77.0.50"));
    pollfd waiting {server, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "the reverse lookup never asked the name server";

    const auto started = std::chrono::steady_clock::now();
    svc.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    close(server);
}

} // namespace
