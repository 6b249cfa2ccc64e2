// For app tests that run the engines: the settings store, the macOS tool
// stand-ins (sudo, killall, networksetup), the engine stand-ins linked into an
// engine folder, fresh process records, and the codes posted on
// "v2ray_events". What a test leaves running is ended at its end. Where the
// test program shares the machine's network and another program there holds
// one of the client's fixed local ports, the test skips.
#pragma once

#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/aes256.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/engine_trust.h"
#include "core/utils/cmd/local_ports.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/sudo_run.h"
#include "data/datastores/local/singletons.h"

#include "support/child_processes.h"
#include "support/engine_folder.h"
#include "support/own_network.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"
#include "support/stdout_capture.h"
#include "support/test_key_material.h"

#include <QDir>
#include <QFile>

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

namespace velmorant::testing {

// Why the engines cannot start here: the first of the client's fixed local
// ports that another program on the machine holds, when this program has no
// network of its own. Empty when they can.
inline std::string machinePortInTheWay()
{
    const std::string &shared = sharesTheMachinesNetwork();
    if (shared.empty())
        return {};
    for (const int port : kClientsFixedPorts)
        if (!localPortFree(port))
            return "another program (a running client?) holds the machine's local port " + std::to_string(port)
                   + ", and this test program has no network of its own: " + shared;
    return {};
}

class EngineStandinTest : public SettingsStoreTest {
protected:
    static constexpr WaitBound kWait = velmorant::testing::kWait;

    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        tools.setSudoPassword(QStringLiteral("adm1n"));
        session.setAdminPassword(QStringLiteral("adm1n"));
        placeEngines(engineDir(), {"sing-box", "xray", "mieru", "naive"});
        engineHook = std::make_unique<EngineFolderHook>(engineDir());
        runTask(SharedStore::set(QStringLiteral("integrationPathKey"), engineDir()));
        tools.setNetworkServices({QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet")});
        tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("1.1.1.1")});
        listener = connectionEventStreamV2Ray().listen([this](int code) { codes.push_back(code); });
        capture = std::make_unique<StdoutCapture>();
        // Last, so that the tear-down finds all it ends.
        if (const std::string port = machinePortInTheWay(); !port.empty())
            GTEST_SKIP() << port;
    }

    void TearDown() override
    {
        EXPECT_TRUE(spinUntil(
            [] {
                for (const QString &name : {QStringLiteral("sing-box"), QStringLiteral("xray"), QStringLiteral("mieru"),
                                            QStringLiteral("naive")})
                    if (CommandsUnix::recordOf(name) != -1)
                        runTask(CommandsUnix::killing(name));
            // A DNS change waiting its turn has no process yet, nor has a start
            // still reading its engine.
                return !hasChildProcesses() && CommandsUnix::networkSettingsIdle() && engineChecksIdle();
            },
            kWait))
            << "children left:\n"
            << childProcessList();
        QCoreApplication::processEvents();
        // No credential or configuration in the debug output, whatever the sequence.
        const QByteArray printed = capture->finish();
        for (const QString &secret :
             secrets + QStringList{records.encryptedSingBoxConfig, records.encryptedPluginConfig}) {
            if (!secret.isEmpty()) {
                EXPECT_FALSE(printed.contains(secret.toUtf8())) << "printed: " << secret.toStdString();
            }
        }
        connectionEventStreamV2Ray().cancel(listener);
        // A restore still waiting would run in the next test, against its tools.
        CommandsOCLinux::dropPendingDnsRestores();
        forgetSudoChecks();
        engineHook.reset();
        SettingsStoreTest::TearDown();
    }

    QString engineDir() const { return engines.path(); }

    bool codesAre(const std::vector<int> &expected)
    {
        return spinUntil([&] { return codes == expected; }, kWait);
    }

    static bool alive(int pid) { return pid > 0 && velmorant::testing::isRunning(pid); }

    static QStringList commandLineOf(int pid)
    {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QStringList words;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &word : file.readAll().split('\0'))
                words << QString::fromUtf8(word);
        if (!words.isEmpty() && words.last().isEmpty())
            words.removeLast();
        return words;
    }

    // The sing-box configurations the engine stand-in was started with and
    // read, decrypted, in order.
    std::vector<json::Json> singBoxStarts() const
    {
        std::vector<json::Json> configs;
        for (const QString &text : tools.configsRead(QStringLiteral("sing-box.configs")))
            configs.push_back(decrypted(text));
        return configs;
    }

    static json::Json decrypted(const QString &text)
    {
        const std::optional<QString> clear = Aes256::decryptWith(text, TestKeys::configPassPhrase());
        return clear ? json::Json::parse(clear->toStdString()) : json::Json();
    }

    StandinTools tools;
    QTemporaryDir engines;
    std::unique_ptr<EngineFolderHook> engineHook; // the privileged engines come from `engines`
    std::vector<int> codes;
    int listener = 0;
    QStringList secrets; // texts of the servers' credentials, never printed
    std::unique_ptr<StdoutCapture> capture;
};

} // namespace velmorant::testing
