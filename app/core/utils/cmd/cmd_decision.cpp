#include "core/utils/cmd/cmd_decision.h"

#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/detached_task.h"

#include <vector>

namespace velmorant {

QCoro::Task<void> CmdDecision::toggleSingBox(bool withPlugin)
{
    startDetached(logSystem(), CommandsUnix::toggleSingBox(withPlugin), QStringLiteral("toggleSingBox"));
    co_return;
}

QCoro::Task<void> CmdDecision::toggleVpnXray()
{
    startDetached(logSystem(), CommandsUnix::toggleXray(), QStringLiteral("toggleXray"));
    co_return;
}

QCoro::Task<void> CmdDecision::toggleMieru()
{
    startDetached(logSystem(), CommandsUnix::toggleMieru(), QStringLiteral("toggleMieru"));
    co_return;
}

QCoro::Task<void> CmdDecision::toggleNaive()
{
    startDetached(logSystem(), CommandsUnix::toggleNaive(), QStringLiteral("toggleNaive"));
    co_return;
}

QCoro::Task<void> CmdDecision::killXray()
{
    co_await CommandsUnix::killing(QStringLiteral("xray"));
}

QCoro::Task<void> CmdDecision::killMieru()
{
    co_await CommandsUnix::killing(QStringLiteral("mieru"));
}

QCoro::Task<void> CmdDecision::killNaive()
{
    co_await CommandsUnix::killing(QStringLiteral("naive"));
}

QCoro::Task<void> CmdDecision::killTunnel()
{
    CommandsUnix::toggleDns(false);
    co_await CommandsUnix::killing(QStringLiteral("sing-box"));
    co_await CommandsUnix::killing(QStringLiteral("mieru"));
}

QCoro::Task<void> CmdDecision::endEveryEngine(bool clearsProxy)
{
    // Side by side: each waits for its own killall, and the exit's bound is for all of them.
    std::vector<QCoro::Task<void>> ending;
    for (const char *name : {"xray", "mieru", "naive", "sing-box"})
        ending.push_back(CommandsUnix::killing(QString::fromLatin1(name), clearsProxy));
    for (QCoro::Task<void> &task : ending)
        co_await std::move(task);
}

QCoro::Task<void> CmdDecision::killXrayAndSingBoxDesktop()
{
    // Every step runs under sudo: with a password sudo refuses, each would be
    // one more failed try. The password is asked for again instead.
    if (!co_await CommandsUnix::sudoReady()) {
        appPrint(logSystem(), "vesk start-up clean-up skipped: sudo did not take the administrator password");
        co_return;
    }
    try {
        co_await CommandsUnix::switchDns(false);
    } catch (const std::exception &error) {
        appPrint(logSystem(), QStringLiteral("killXrayAndSingBoxDesktop: ") + QString::fromUtf8(error.what()));
    }
    co_await endEveryEngine(true);
    co_await CommandsOCLinux::stop(true);
    // A client a previous run left may put its own resolver back as it ends.
    CommandsOCLinux::restoreDnsSoon();
}

} // namespace velmorant
