// The set-up scripts (tools/install-deps.sh, tools/run.sh) run for real with apt-get,
// sudo, setcap, cmake, dpkg-query and systemctl standing in, each writing down who asked
// it what. Each run has a private mount namespace with an overlay over /usr/sbin, so what
// the scripts do with policy-rc.d shows without touching the machine's own file; where the
// real apt-get runs, overlays over its state give it lock files of its own and no package
// source, and dpkg is never run.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kToolsDir = QStringLiteral(VESTREL_TOOLS_DIR);
constexpr int kUserId = 65534; // nobody

// The stand-ins. sudo gives no privileges here: it only writes down what it was asked
// and runs it as the caller.
const char* const kStandIns[][2] = {
    {"apt-get", "echo \"apt-get $(id -u) $*\" >> \"$SETUP_LOG\"\n"
                "if [ \"$1\" = install ]; then\n"
                "  [ -e /usr/sbin/policy-rc.d ] && echo \"policy during install: $(tr '\\n' ' ' < /usr/sbin/policy-rc.d)\" >> \"$SETUP_LOG\"\n"
                "  exit \"${APT_STATUS:-0}\"\n"
                "fi\n"},
    {"sudo", "echo \"sudo $*\" >> \"$SETUP_LOG\"\n"
             "while [ \"${1#*=}\" != \"$1\" ]; do export \"$1\"; shift; done\n"
             "exec \"$@\"\n"},
    {"setcap", "echo \"setcap $(id -u) $*\" >> \"$SETUP_LOG\"\n"},
    {"dpkg-query", "exit 1\n"},
    {"systemctl", "echo \"systemctl $(id -u) $*\" >> \"$SETUP_LOG\"\n"},
    {"cmake", "echo \"cmake $(id -u) $1\" >> \"$SETUP_LOG\"\n"
              "if [ \"$1\" = --build ]; then\n"
              "  mkdir -p build/app\n"
              "  printf '#!/bin/sh\\necho \"program $(id -u)\" >> \"$SETUP_LOG\"\\n' > build/app/vestrel\n"
              "  chmod +x build/app/vestrel\n"
              "fi\n"},
};

enum class TPolicy { Absent, Machines };
const QByteArray kMachinesPolicy = "#!/bin/sh\n# the machine's own\nexit 101\n";

struct TRun {
    int Status = -1;
    QStringList Log;
    QByteArray PolicyAfter; // empty when there is none
    bool PolicyThere = false;
    QString Output; // what the scripts printed

    // The packages apt-get was asked to install.
    QStringList Installed() const
    {
        for (const QString& line : Log)
            if (line.contains(QStringLiteral(" install ")))
                return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return {};
    }
    // The lines of the log that start with prefix.
    QStringList Starting(const QString& prefix) const
    {
        QStringList lines;
        for (const QString& line : Log)
            if (line.startsWith(prefix))
                lines << line;
        return lines;
    }
};

class TSetupSandbox {
public:
    bool Prepare(std::string& why)
    {
        if (::geteuid() != 0) {
            why = "needs root (a mount namespace and an overlay over /usr/sbin)";
            return false;
        }
        if (!FDir.isValid() || !QDir().mkpath(FDir.filePath("bin"))) {
            why = "no temporary folder";
            return false;
        }
        QFile::setPermissions(FDir.path(), QFileDevice::Permissions(0x7755));
        for (const auto& [name, body] : kStandIns) {
            QFile file(FDir.filePath(QStringLiteral("bin/") + QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray("#!/bin/sh\n") + body) < 0) {
                why = "cannot write the stand-ins";
                return false;
            }
            file.setPermissions(QFileDevice::Permissions(0x7755));
        }
        return true;
    }

    // cmake and ctest are the machine's own from now on.
    void BuildForReal() { QFile::remove(FDir.filePath(QStringLiteral("bin/cmake"))); }

    // apt-get is the machine's own from now on, on overlays of its state, with no package
    // source (update fetches nothing) and dpkg standing in as /bin/false (nothing is ever
    // unpacked): only what is installed already can be "installed".
    void AptForReal()
    {
        QFile::remove(FDir.filePath(QStringLiteral("bin/apt-get")));
        FRealApt = true;
    }

    // In the following runs a process of the sandbox holds Lock (an apt lock file) as
    // another apt-get would, from before the scripts start until the test releases it.
    void HoldLock(const QString& lock) { FHeldLock = lock; }

    // Lets the process that holds the lock go: it ends, and the lock with it.
    static void ReleaseLock(const QString& run)
    {
        // Not blocking: a holder that is gone already leaves no one to open it for.
        const int release = ::open(QFile::encodeName(run + QStringLiteral("/release")).constData(), O_WRONLY | O_NONBLOCK);
        if (release >= 0)
            ::close(release);
    }

    // Runs tools/script with args in a fresh copy of the tools, as root or as nobody.
    TRun Run(const QString& script, const QStringList& args, TPolicy policy, bool asUser, int aptStatus = 0)
    {
        return RunInOrder({script}, args, policy, asUser, aptStatus);
    }

    // Runs each of tools/scripts in turn in one fresh checkout: the tools, and Files (path in
    // the checkout, content) beside them; Args go to each. Status is the last one's.
    // Meanwhile, when given, is called with the run's folder while the scripts run.
    TRun RunInOrder(const QStringList& scripts, const QStringList& args, TPolicy policy, bool asUser, int aptStatus = 0,
                    const QList<QPair<QString, QByteArray>>& files = {},
                    const std::function<void(const QString&)>& meanwhile = {})
    {
        const QString run = FDir.filePath(QStringLiteral("run%1").arg(++FRuns));
        const QString repo = run + QStringLiteral("/repo");
        QDir().mkpath(repo + QStringLiteral("/tools"));
        QDir().mkpath(run + QStringLiteral("/up"));
        QDir().mkpath(run + QStringLiteral("/work"));
        for (const QString& name : QDir(kToolsDir).entryList({QStringLiteral("*.sh")}, QDir::Files))
            QFile::copy(kToolsDir + '/' + name, repo + QStringLiteral("/tools/") + name);
        for (const auto& [path, content] : files) {
            const QString target = repo + '/' + path;
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::remove(target);
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                return {};
        }
        const QString log = run + QStringLiteral("/log");
        QFile(log).open(QIODevice::WriteOnly);
        QFile::setPermissions(log, QFileDevice::Permissions(0x6666));
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QString::number(kUserId), repo});
        QFile::setPermissions(run, QFileDevice::Permissions(0x7755));

        const QString shell = QStringLiteral(
            "set -e\n"
            "mount -t overlay overlay -o lowerdir=/usr/sbin,upperdir=\"$RUN/up\",workdir=\"$RUN/work\" /usr/sbin\n"
            "rm -f /usr/sbin/policy-rc.d\n"
            "[ \"$POLICY\" = machines ] && printf '%s' \"$MACHINES_POLICY\" > /usr/sbin/policy-rc.d\n"
            "if [ \"$REAL_APT\" = 1 ]; then\n"
            "  for state in /var/lib/dpkg /var/lib/apt/lists /var/cache/apt; do\n"
            "    name=$(echo \"$state\" | tr / _)\n"
            "    mkdir -p \"$RUN/up$name\" \"$RUN/work$name\"\n"
            "    mount -t overlay overlay -o lowerdir=\"$state\",upperdir=\"$RUN/up$name\",workdir=\"$RUN/work$name\" \"$state\"\n"
            "  done\n"
            "  mkdir -p \"$RUN/apt/sources.list.d\"\n"
            "  : > \"$RUN/apt/sources.list\"\n"
            "  printf 'Dir::Etc::sourcelist \"%s\";\\nDir::Etc::sourceparts \"%s\";\\nDir::Bin::dpkg \"/bin/false\";\\n' \\\n"
            "    \"$RUN/apt/sources.list\" \"$RUN/apt/sources.list.d\" > \"$RUN/apt/apt.conf\"\n"
            "  export APT_CONFIG=\"$RUN/apt/apt.conf\"\n"
            "fi\n"
            "if [ -n \"$HELD_LOCK\" ]; then\n"
            "  mkfifo \"$RUN/held\" \"$RUN/release\"\n"
            "  perl -MFcntl -e 'open(my $fd, \">>\", $ARGV[0]) or die \"$ARGV[0]: $!\";\n"
            "    my $lock = pack(\"s s x4 q q i x4\", F_WRLCK, 0, 0, 0, 0);\n"
            "    fcntl($fd, F_SETLK, $lock) or die \"$ARGV[0]: $!\";\n"
            "    open(my $held, \">\", $ARGV[1]);\n"
            "    close($held);\n"
            "    open(my $release, \"<\", $ARGV[2]); <$release>;' \"$HELD_LOCK\" \"$RUN/held\" \"$RUN/release\" &\n"
            "  cat \"$RUN/held\"\n"
            "fi\n"
            "set +e\n"
            "cd \"$RUN/repo\"\n"
            "for script in $SCRIPTS; do\n"
            "  if [ \"$AS_USER\" = 1 ]; then\n"
            "    setpriv --reuid=\"$USER_ID\" --regid=\"$USER_ID\" --clear-groups bash \"tools/$script\" \"$@\"\n"
            "  else\n"
            "    bash \"tools/$script\" \"$@\"\n"
            "  fi >> \"$RUN/output\" 2>&1\n"
            "  echo $? > \"$RUN/status\"\n"
            "done\n"
            "[ -e /usr/sbin/policy-rc.d ] && cat /usr/sbin/policy-rc.d > \"$RUN/policy\"\n"
            "exit 0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), FDir.filePath("bin") + ':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("SETUP_LOG"), log);
        env.insert(QStringLiteral("RUN"), run);
        env.insert(QStringLiteral("SCRIPTS"), scripts.join(' '));
        env.insert(QStringLiteral("POLICY"), policy == TPolicy::Machines ? QStringLiteral("machines") : QString());
        env.insert(QStringLiteral("MACHINES_POLICY"), QString::fromLatin1(kMachinesPolicy));
        env.insert(QStringLiteral("USER_ID"), QString::number(kUserId));
        env.insert(QStringLiteral("AS_USER"), asUser ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("APT_STATUS"), QString::number(aptStatus));
        env.insert(QStringLiteral("REAL_APT"), FRealApt ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("HELD_LOCK"), FHeldLock);
        QProcess sandbox;
        sandbox.setProcessEnvironment(env);
        sandbox.setProcessChannelMode(QProcess::ForwardedChannels);
        sandbox.start(QStringLiteral("unshare"),
            QStringList {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("bash"), QStringLiteral("-c"), shell, QStringLiteral("sandbox")}
                + args);
        TRun result;
        if (meanwhile && sandbox.waitForStarted())
            meanwhile(run);
        if (!sandbox.waitForFinished(240000) || sandbox.exitCode() != 0)
            return result;
        result.Output = QString::fromLocal8Bit(ReadAll(run + QStringLiteral("/output")));
        result.Status = ReadAll(run + QStringLiteral("/status")).trimmed().toInt();
        result.Log = QString::fromLocal8Bit(ReadAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        result.PolicyThere = QFileInfo::exists(run + QStringLiteral("/policy"));
        result.PolicyAfter = ReadAll(run + QStringLiteral("/policy"));
        return result;
    }

private:
    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
    int FRuns = 0;
    bool FRealApt = false;
    QString FHeldLock;
};

const QStringList kTestPeers {QStringLiteral("samba"), QStringLiteral("xvfb"), QStringLiteral("clang"),
    QStringLiteral("trayer"), QStringLiteral("libgtest-dev"), QStringLiteral("tcpdump")};

// The test command's packages: their daemons held back while they install by a
// policy-rc.d that goes again however the script ends, and a machine's own policy-rc.d
// left exactly as it was.
TEST(SetupScriptsTest, TestPeersInstallWithTheirDaemonsHeldAndNothingLeftBehind)
{
    TSetupSandbox sandbox;
    std::string why;
    if (!sandbox.Prepare(why))
        GTEST_SKIP() << why;
    struct TCase {
        const char* Name;
        TPolicy Policy;
        int AptStatus;
    };
    const TCase cases[] = {
        {"no policy-rc.d before, install succeeds", TPolicy::Absent, 0},
        {"no policy-rc.d before, install fails", TPolicy::Absent, 100},
        {"the machine's own policy-rc.d, install succeeds", TPolicy::Machines, 0},
        {"the machine's own policy-rc.d, install fails", TPolicy::Machines, 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = sandbox.Run(QStringLiteral("install-deps.sh"), {QStringLiteral("--test")}, c.Policy, false, c.AptStatus);
        ASSERT_NE(run.Status, -1) << "the sandbox did not run";
        EXPECT_EQ(run.Status == 0, c.AptStatus == 0);
        const QStringList installed = run.Installed();
        for (const QString& peer : kTestPeers)
            EXPECT_TRUE(installed.contains(peer)) << peer.toStdString();
        ASSERT_EQ(run.Starting(QStringLiteral("policy during install: ")).size(), 1) << run.Log.join('\n').toStdString();
        EXPECT_TRUE(run.Starting(QStringLiteral("policy during install: ")).first().endsWith(QStringLiteral("exit 101 ")));
        if (c.Policy == TPolicy::Machines) {
            EXPECT_TRUE(run.PolicyThere);
            EXPECT_EQ(run.PolicyAfter, kMachinesPolicy);
        } else {
            EXPECT_FALSE(run.PolicyThere) << run.PolicyAfter.toStdString();
        }
        // A Samba server new to the machine does not start at the next boot either.
        const QStringList disabled = run.Starting(QStringLiteral("systemctl 0 disable"));
        EXPECT_EQ(disabled.size(), c.AptStatus == 0 ? 3 : 0) << run.Log.join('\n').toStdString();
        EXPECT_TRUE(run.Starting(QStringLiteral("sudo")).isEmpty()) << "root needs no sudo";
    }
}

// The run command installs what building and running need and nothing of the tests. Run
// by a user, sudo only installs the packages and gives the program its capabilities, and
// the program runs as that user; run by root, there is no sudo.
TEST(SetupScriptsTest, RunCommandInstallsOnlyWhatItNeedsAndRunsTheWindowAsItsUser)
{
    TSetupSandbox sandbox;
    std::string why;
    if (!sandbox.Prepare(why))
        GTEST_SKIP() << why;
    for (const bool asUser : {false, true}) {
        SCOPED_TRACE(asUser ? "as a user with sudo" : "as root");
        const TRun run = sandbox.Run(QStringLiteral("run.sh"), {}, TPolicy::Absent, asUser);
        ASSERT_EQ(run.Status, 0) << run.Log.join('\n').toStdString();
        const QStringList installed = run.Installed();
        for (const char* needed : {"qt6-base-dev", "libpcap-dev", "libsmbclient-dev", "cmake", "libcap2-bin"})
            EXPECT_TRUE(installed.contains(QString::fromLatin1(needed))) << needed;
        for (const QString& peer : kTestPeers)
            EXPECT_FALSE(installed.contains(peer)) << peer.toStdString();
        EXPECT_TRUE(run.Starting(QStringLiteral("policy during install")).isEmpty()) << "nothing to hold back";
        EXPECT_FALSE(run.PolicyThere);

        const QString user = QString::number(asUser ? kUserId : 0);
        EXPECT_EQ(run.Starting(QStringLiteral("program ")), QStringList {QStringLiteral("program ") + user});
        EXPECT_EQ(run.Starting(QStringLiteral("cmake ")).size(), 2);
        EXPECT_EQ(run.Starting(QStringLiteral("cmake ") + user).size(), 2) << "built as the one who ran it";
        QStringList sudo = run.Starting(QStringLiteral("sudo "));
        // Before each apt-get, root also looks whether another package manager holds apt's
        // locks (their files are root's alone).
        EXPECT_EQ(sudo.removeIf([](const QString& line) { return line.contains(QStringLiteral(" perl -MFcntl ")); }),
            asUser ? 2 : 0);
        if (!asUser) {
            EXPECT_TRUE(sudo.isEmpty());
            EXPECT_TRUE(run.Starting(QStringLiteral("setcap")).isEmpty()) << "root needs no capabilities";
            continue;
        }
        const QStringList expected {QStringLiteral("sudo DEBIAN_FRONTEND=noninteractive apt-get update -o DPkg::Lock::Timeout=1800 -qq"),
            QStringLiteral("sudo DEBIAN_FRONTEND=noninteractive apt-get install -o DPkg::Lock::Timeout=1800 -y -qq --no-install-recommends ")
                + installed.mid(installed.indexOf(QStringLiteral("--no-install-recommends")) + 1).join(' '),
            QStringLiteral("sudo setcap cap_net_raw,cap_net_admin+ep build/app/vestrel")};
        EXPECT_EQ(sudo, expected) << run.Log.join('\n').toStdString();
        EXPECT_EQ(run.Starting(QStringLiteral("setcap ")).size(), 1);
    }
}

// Another package manager at work holds one of apt's locks (a second apt-get update, an
// install, a bare dpkg): the install script waits for it, says that it waits and for
// what, and goes on to succeed once the lock is let go.
TEST(SetupScriptsTest, InstallWaitsForABusyPackageManagerAndSaysSo)
{
    TSetupSandbox sandbox;
    std::string why;
    if (!sandbox.Prepare(why))
        GTEST_SKIP() << why;
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/apt-get")) || !QFileInfo::exists(QStringLiteral("/usr/bin/perl")))
        GTEST_SKIP() << "needs apt-get and perl (a Debian machine)";
    sandbox.AptForReal();
    for (const char* lock : {"/var/lib/apt/lists/lock", "/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"}) {
        SCOPED_TRACE(lock);
        sandbox.HoldLock(QString::fromLatin1(lock));
        bool said = false, endedWhileHeld = false;
        const TRun run = sandbox.RunInOrder({QStringLiteral("install-deps.sh")}, {}, TPolicy::Absent, false, 0, {},
            [&](const QString& folder) {
                QFile output(folder + QStringLiteral("/output"));
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!said && std::chrono::steady_clock::now() < end) {
                    // The script's own output file, written as it goes.
                    said = output.open(QIODevice::ReadOnly)
                        && output.readAll().contains("waiting for the package manager to finish: " + QByteArray(lock));
                    output.close();
                    if (!said)
                        QThread::msleep(50);
                }
                endedWhileHeld = QFileInfo::exists(folder + QStringLiteral("/status"));
                TSetupSandbox::ReleaseLock(folder);
            });
        ASSERT_NE(run.Status, -1) << "the sandbox did not run";
        EXPECT_TRUE(said) << run.Output.toStdString();
        EXPECT_FALSE(endedWhileHeld) << "did not wait:\n" << run.Output.toStdString();
        EXPECT_EQ(run.Status, 0) << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains(QStringLiteral("the package manager is free"))) << run.Output.toStdString();
    }
}

// A checkout of a miniature project with the options the real one has: the program, and
// one test when the tests are on (none at all when Tests is false). The fuzz run is left
// out; it builds with its own options in its own folder.
QList<QPair<QString, QByteArray>> MiniatureCheckout(bool tests)
{
    const QByteArray test = tests ? "  add_test(NAME miniature COMMAND vestrel)\n" : "";
    return {
        {QStringLiteral("CMakeLists.txt"),
         "cmake_minimum_required(VERSION 3.25)\n"
         "project(Miniature LANGUAGES C)\n"
         "option(VESTREL_TESTS \"\" ON)\n"
         "option(VESTREL_BENCH \"\" ON)\n"
         "option(VESTREL_SANITIZE \"\" OFF)\n"
         "add_subdirectory(app)\n"
         "if(VESTREL_TESTS)\n"
         "  enable_testing()\n"
             + test + "endif()\n"},
        {QStringLiteral("app/CMakeLists.txt"), "add_executable(vestrel main.c)\n"},
        {QStringLiteral("app/main.c"),
         "#include <stdio.h>\n#include <stdlib.h>\n#include <unistd.h>\n"
         "int main(void) {\n"
         "  FILE* log = fopen(getenv(\"SETUP_LOG\"), \"a\");\n"
         "  if (log) fprintf(log, \"program %u\\n\", (unsigned)getuid());\n"
         "  return 0;\n}\n"},
        {QStringLiteral("tools/fuzz.sh"), "echo fuzz left out\n"},
    };
}

// A newcomer runs the README's two commands in that order on one checkout: the test
// command still builds and runs every test, whatever the run command cached; and a test
// run that finds no test at all fails instead of passing.
TEST(SetupScriptsTest, TestCommandAfterTheRunCommandRunsEveryTest)
{
    TSetupSandbox sandbox;
    std::string why;
    if (!sandbox.Prepare(why))
        GTEST_SKIP() << why;
    sandbox.BuildForReal();
    const QStringList inOrder {QStringLiteral("run.sh"), QStringLiteral("test.sh")};

    const TRun run = sandbox.RunInOrder(inOrder, {}, TPolicy::Absent, false, 0, MiniatureCheckout(true));
    ASSERT_EQ(run.Status, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Starting(QStringLiteral("program ")).size(), 3) << "started once, then its test in both builds";
    EXPECT_EQ(run.Output.count(QStringLiteral("100% tests passed, 0 tests failed out of 1")), 2)
        << "the normal build and the sanitizer build:\n" << run.Output.toStdString();

    const TRun none = sandbox.RunInOrder(inOrder, {}, TPolicy::Absent, false, 0, MiniatureCheckout(false));
    EXPECT_NE(none.Status, 0) << none.Output.toStdString();
    EXPECT_TRUE(none.Output.contains(QStringLiteral("No tests were found"))) << none.Output.toStdString();
}

} // namespace
