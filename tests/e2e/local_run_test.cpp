// ./run.sh as a new user meets it, run against this build (VELMORANT_RUN_BUILD)
// on a private X server in a network of the test's own: the terminal's lines
// tell the administrator password, any name signs in, "Frankfurt" carries real
// traffic through 127.0.0.1:10808 in proxy mode (the check the terminal names
// once answers without internet), and however the run ends the
// user's home folder and temporary folder are as they were and nothing it
// started is left.
#include "program_session.h"
#include "window_checks.h"
#include "x_screen.h"

#include "support/child_processes.h"
#include "support/files.h"
#include "support/network_namespace.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

using namespace velmorant::testing;

namespace {

// Every entry under the folder with its size and time of change: what a run
// must leave as it found it.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        entries << QStringLiteral("%1 %2 %3")
                       .arg(QDir(folder).relativeFilePath(entry.filePath()))
                       .arg(entry.isDir() ? 0 : entry.size())
                       .arg(entry.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

int pidfdOf(qint64 pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool sendThrough(int pidfd, int signal)
{
    return pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// ./run.sh in a process group of its own, as a terminal's shell starts it.
class RunScript {
public:
    explicit RunScript(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral(VELMORANT_SOURCE_DIR "/run.sh"), {});
        // Taken while it surely runs: it waits for its program from here on.
        if (m_process.waitForStarted(kWait))
            m_pidfd = pidfdOf(m_process.processId());
    }
    ~RunScript()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // it ends what it started
            if (!m_process.waitForFinished(kWait))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    RunScript(const RunScript &) = delete;
    RunScript &operator=(const RunScript &) = delete;

    bool started() const { return m_pidfd >= 0; }
    // The first capture of the pattern in what it printed, once it shows.
    QString waitFor(const QRegularExpression &pattern)
    {
        QRegularExpressionMatch match;
        spinUntil([&] { return (match = pattern.match(output())).hasMatch(); });
        return match.hasMatch() ? match.captured(match.lastCapturedIndex()) : QString();
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    // A terminal's Ctrl-C: SIGINT to the whole group. Its leader (this
    // process's child) is not reaped while the handle answers, so the group's
    // number is still its own.
    bool interrupt()
    {
        const auto leader = static_cast<pid_t>(m_process.processId());
        return leader > 0 && sendThrough(m_pidfd, 0) && ::kill(-leader, SIGINT) == 0;
    }
    void terminate() { m_process.terminate(); }
    bool waitForExit()
    {
        const bool ended = spinUntil([&] { return m_process.state() == QProcess::NotRunning; });
        output();
        return ended;
    }
    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_output;
    int m_pidfd = -1;
};

// ctrlCUnderXvfbRun: the terminal's Ctrl-C reaches xvfb-run's X server as
// well as the run, and the server goes at once, while the program ends.
enum class End { ctrlC, ctrlCUnderXvfbRun, programKilled, cancelled };

struct LocalRunCase {
    const char *name;
    End end;
};

void PrintTo(const LocalRunCase &row, std::ostream *out)
{
    *out << row.name;
}

class LocalRun : public ::testing::TestWithParam<LocalRunCase> {
protected:
    void SetUp() override
    {
        for (const char *tool : {"xdotool", "xwd", "xwininfo", "setpriv", "flock", "openssl", "curl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed; scripts/install-deps.sh installs it";
        if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
            GTEST_SKIP() << "Debian's v2ray is not installed; scripts/install-deps.sh installs it";
        // The trial's ports are fixed: a network of the test's own keeps them.
        m_network = std::make_unique<PrivateNetwork>();
        if (!m_network->isReady())
            GTEST_SKIP() << "no network namespace for the test: " << m_network->error().toStdString();
        if (!m_xvfb.start(QStringLiteral("1440x900x24")))
            GTEST_SKIP() << "Xvfb cannot start; scripts/install-deps.sh installs it";
        ASSERT_TRUE(m_home.isValid() && m_temporary.isValid() && m_runs.isValid());
        QFile profile(QDir(m_home.path()).filePath(QStringLiteral(".profile")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write("# the user's own\n") > 0);
        profile.close();
        m_homeBefore = snapshot(m_home.path());
        m_screen = std::make_unique<XScreen>(m_xvfb.display());
    }
    void TearDown() override { m_network.reset(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("TMPDIR"), m_temporary.path());
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("VELMORANT_RUN_BUILD"), QStringLiteral(VELMORANT_BUILD_DIR));
        env.insert(QStringLiteral("VELMORANT_RUN_FOLDER"), m_runs.path());
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" VELMORANT_SOURCE_DIR "/tests/e2e/program_leaks.supp"));
        return env;
    }
    QString standin(const QString &file) const
    {
        return QDir(m_runs.path()).filePath(QStringLiteral("trial/tools/") + file);
    }
    bool see(const std::function<bool(const QImage &)> &holds) const { return holds(m_screen->waitForWindow(holds)); }
    bool socksProxyIs(const QString &state) const
    {
        return spinUntil([&] {
            return fileContent(standin(QStringLiteral("networksetup/proxy/Wi-Fi.socksfirewall"))).trimmed()
                   == state.toUtf8();
        });
    }

    // The start every run has: the password the terminal gives (after one the
    // stand-in refused, which the terminal answers with the reminder).
    void giveTheAdministratorPassword(RunScript &run)
    {
        const QString password = run.waitFor(QRegularExpression(QStringLiteral(R"(\nAdministrator password: (\S+)\n)")));
        ASSERT_FALSE(password.isEmpty()) << run.output().toStdString();
        ASSERT_TRUE(m_screen->findWindow(QStringLiteral("Velmorant"), kWindowSize))
            << run.output().toStdString() << m_xvfb.report();
        ASSERT_TRUE(see(passwordDialog)) << run.output().toStdString();
        m_screen->click({200, 358});
        m_screen->type(QStringLiteral("not-the-one"));
        m_screen->key(QStringLiteral("Return"));
        const QString reminder =
            QStringLiteral("Refused. The administrator password of this trial is \"%1\".").arg(password);
        ASSERT_FALSE(run.waitFor(QRegularExpression(QRegularExpression::escape(reminder))).isNull())
            << run.output().right(3000).toStdString();
        // The dialog takes the next answer once it shows the refusal (it grows by its line).
        ASSERT_TRUE(see([](const QImage &w) {
            return covered(w, {50, 238, 300, 3}, kWhite) && covered(w, {150, 315, 180, 40}, qRgb(189, 189, 189));
        }));
        m_screen->click({200, 335}); // the field, a line higher now
        m_screen->type(password);
        m_screen->key(QStringLiteral("Return"));
    }

    // After the run: the user's home as it was, nothing in the temporary
    // folder, of the run's own folder only what it keeps.
    void expectNothingLeft(const std::string &after)
    {
        const auto lines = [](const QStringList &entries) { return entries.join(QLatin1Char('\n')).toStdString(); };
        EXPECT_EQ(lines(snapshot(m_home.path())), lines(m_homeBefore)) << after;
        EXPECT_EQ(lines(snapshot(m_temporary.path())), "") << after;
        EXPECT_EQ(lines(QDir(m_runs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
                  "lock\ntrial")
            << after;
    }

    std::unique_ptr<PrivateNetwork> m_network;
    Xvfb m_xvfb;
    std::unique_ptr<XScreen> m_screen;
    QTemporaryDir m_home;
    QTemporaryDir m_temporary;
    QTemporaryDir m_runs;
    QStringList m_homeBefore;
};

} // namespace

TEST_P(LocalRun, FromTheFirstCommandToItsEndLeavesTheMachineAsItWas)
{
    const End end = GetParam().end;
    auto run = std::make_unique<RunScript>(environment());
    ASSERT_TRUE(run->started());

    if (end == End::cancelled) {
        ASSERT_TRUE(m_screen->findWindow(QStringLiteral("Velmorant"), kWindowSize))
            << run->output().toStdString() << m_xvfb.report();
        ASSERT_TRUE(see(passwordDialog)) << run->output().toStdString();
        m_screen->click({200, 476}); // Cancel ends the program
        ASSERT_TRUE(run->waitForExit()) << run->output().right(3000).toStdString();
        EXPECT_EQ(run->exitCode(), 1) << "the program's own status\n" << run->output().toStdString();
        expectNothingLeft(run->output().right(3000).toStdString());
        return;
    }

    giveTheAdministratorPassword(*run);
    ASSERT_FALSE(HasFatalFailure());
    // Any name and password sign in.
    ASSERT_TRUE(see(signIn)) << run->output().right(3000).toStdString();
    m_screen->click({200, 344});
    m_screen->type(QStringLiteral("new-user"));
    m_screen->key(QStringLiteral("Return"));
    m_screen->type(QStringLiteral("whatever"));
    m_screen->key(QStringLiteral("Return"));
    ASSERT_TRUE(see(homeIdle)) << run->output().right(3000).toStdString();

    const bool ctrlC = end == End::ctrlC || end == End::ctrlCUnderXvfbRun;
    if (ctrlC) {
        m_screen->click({28, 28});
        ASSERT_TRUE(see(drawerOpen));
        m_screen->click({100, 201});
        ASSERT_TRUE(see(settings));
        m_screen->click({200, 336});
        ASSERT_TRUE(see([](const QImage &w) { return bottomSheet(w, {200, 660, 120, 80}); }));
        m_screen->click({200, 722}); // proxy mode
        ASSERT_TRUE(see(settings));
        m_screen->click({28, 28});
        ASSERT_TRUE(see(homeIdle));
    }
    // Frankfurt is the server the dashboard offers first.
    m_screen->click({200, 445});
    ASSERT_TRUE(see(libraryQuestion)) << run->output().right(3000).toStdString();
    m_screen->click({273, 465});
    ASSERT_TRUE(see(homeConnected)) << run->output().right(3000).toStdString();

    if (ctrlC) {
        ASSERT_TRUE(socksProxyIs(QStringLiteral("on 127.0.0.1 10808")));
        // Once connected, the terminal names a check that needs no internet:
        // run as printed, it answers through the connection, crossing the far end.
        const QRegularExpression named(
            QStringLiteral(R"(\n  (curl --socks5-hostname 127\.0\.0\.1:10808 (http://\S+))\n)"));
        const QString page = run->waitFor(named);
        ASSERT_FALSE(page.isEmpty()) << run->output().right(3000).toStdString();
        const QString check = named.match(run->output()).captured(1);
        const QString farEnd = QDir(m_runs.path()).filePath(QStringLiteral("tmp/far-end.log"));
        const QRegularExpression crossing(
            QStringLiteral(" accepted tcp:%1\\b").arg(QRegularExpression::escape(QUrl(page).authority())));
        const auto crossings = [&] {
            qsizetype count = 0;
            for (auto it = crossing.globalMatch(QString::fromUtf8(fileContent(farEnd))); it.hasNext(); it.next())
                ++count;
            return count;
        };
        const qsizetype crossedBefore = crossings();
        QProcess curl;
        const QStringList words = check.split(QLatin1Char(' '));
        curl.start(words.first(), words.mid(1));
        ASSERT_TRUE(curl.waitForFinished(kWait)) << "curl did not end";
        EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
        EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("ok"));
        EXPECT_TRUE(spinUntil([&] { return crossings() > crossedBefore; })) << fileContent(farEnd).toStdString();

        // Said once: a second connection of the run does not say it again.
        m_screen->click({200, 445});
        ASSERT_TRUE(see(homeIdle)) << run->output().right(3000).toStdString();
        ASSERT_TRUE(socksProxyIs(QStringLiteral("off 127.0.0.1 10808")));
        m_screen->click({200, 445});
        ASSERT_TRUE(see(homeConnected)) << run->output().right(3000).toStdString();
        ASSERT_TRUE(socksProxyIs(QStringLiteral("on 127.0.0.1 10808")));
        EXPECT_TRUE(nothingHappens([&] { return run->output().count(QStringLiteral("  curl ")) > 1; }))
            << run->output().right(3000).toStdString();

        if (end == End::ctrlCUnderXvfbRun) {
            ASSERT_TRUE(m_xvfb.signal(SIGINT));
        }
        ASSERT_TRUE(run->interrupt());
        ASSERT_TRUE(run->waitForExit()) << "Ctrl-C did not end the run\n" << run->output().right(3000).toStdString();
        // The program's status; a sanitizer's report among what it printed.
        EXPECT_EQ(run->exitCode(), 0) << run->output().toStdString();
        // The program had one quit request and ended in order: the proxy is off.
        EXPECT_TRUE(socksProxyIs(QStringLiteral("off 127.0.0.1 10808")));
        // The account service's connections closed while their TLS stack was there.
        EXPECT_FALSE(run->output().contains(QStringLiteral("No TLS backend"))) << run->output().right(3000).toStdString();
        expectNothingLeft(run->output().right(3000).toStdString());
        if (end == End::ctrlCUnderXvfbRun)
            return;

        // The next run keeps what this one left: the user is still signed in.
        run = std::make_unique<RunScript>(environment());
        ASSERT_TRUE(run->started());
        giveTheAdministratorPassword(*run);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(see(homeIdle)) << run->output().right(3000).toStdString();
        run->terminate();
        ASSERT_TRUE(run->waitForExit()) << "SIGTERM did not end the run";
        EXPECT_EQ(run->exitCode(), 0) << run->output().toStdString();
        expectNothingLeft(run->output().right(3000).toStdString());
        return;
    }

    // The program dies as a crash ends it; what it started must not outlive the run.
    QString program;
    for (const QString &pid : childrenOf(QString::number(run->pid())))
        if (commandTextOf(pid).endsWith("/bin/Velmorant"))
            program = pid;
    ASSERT_FALSE(program.isEmpty()) << "the program is not a child of run.sh";
    QStringList started;
    QStringList parents{program};
    while (!parents.isEmpty()) {
        const QStringList children = childrenOf(parents.takeFirst());
        parents += children;
        started += children;
    }
    ASSERT_FALSE(started.isEmpty()) << "the connection runs no engine";
    const int handle = pidfdOf(program.toLongLong());
    ASSERT_TRUE(commandTextOf(program).endsWith("/bin/Velmorant")) << "the program ended before the handle was taken";
    ASSERT_TRUE(sendThrough(handle, SIGKILL));
    ::close(handle);
    ASSERT_TRUE(run->waitForExit()) << "the run did not end with its program";
    EXPECT_EQ(run->exitCode(), 128 + SIGKILL);
    for (const QString &pid : started)
        EXPECT_FALSE(isRunning(pid.toLongLong())) << commandTextOf(pid).toStdString() << " outlived the run";
    expectNothingLeft(run->output().right(3000).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Ends, LocalRun,
                         ::testing::Values(LocalRunCase{"CtrlCWhileConnectedInProxyMode", End::ctrlC},
                                           LocalRunCase{"CtrlCUnderXvfbRunWhileConnected", End::ctrlCUnderXvfbRun},
                                           LocalRunCase{"ProgramKilledWhileConnected", End::programKilled},
                                           LocalRunCase{"CancelAtThePasswordDialog", End::cancelled}),
                         [](const ::testing::TestParamInfo<LocalRunCase> &row) { return row.param.name; });
