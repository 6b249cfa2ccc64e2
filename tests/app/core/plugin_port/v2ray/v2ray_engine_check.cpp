/*
 * Runs the v2ray program found on PATH in test mode over a configuration. The JSON is copied,
 * stripped of "fakedns" sniffing targets, written indented to a temporary file and checked with
 * -test -config. The verdict carries the merged output.
 */
#include "v2ray_engine_check.h"

#include "support/spin.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace velmorant::testing {

// findExecutable searches PATH; an empty result means the checker is absent.
std::optional<std::string> v2rayChecker()
{
    const QString path = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

namespace {

void dropFakeDnsSniffing(json::Json &config)
{
    // A configuration without an inbounds array is left untouched.
    if (!config.contains("inbounds") || !config["inbounds"].is_array())
        return;
    for (json::Json &inbound : config["inbounds"]) {
        if (!inbound.contains("sniffing") || !inbound["sniffing"].contains("destOverride"))
            continue;
        // Rebuilds the list without "fakedns", keeping the other targets in their order.
        json::Json kept = json::Json::array();
        for (const json::Json &target : inbound["sniffing"]["destOverride"]) {
            if (target != "fakedns")
                kept.push_back(target);
        }
        inbound["sniffing"]["destOverride"] = kept;
    }
}

} // namespace

EngineVerdict checkWithV2ray(const json::Json &config)
{
    const auto program = v2rayChecker();
    if (!program)
        return {false, "v2ray is not installed"};

    json::Json checked = config;
    dropFakeDnsSniffing(checked);
    QTemporaryFile file(QStringLiteral("v2ray-check-XXXXXX.json"));
    if (!file.open())
        return {false, "cannot write the configuration file"};
    file.write(QByteArray::fromStdString(checked.dump(2)));
    // Flushed so the checker reads the whole text while the file stays open and held by this
    // object.
    file.flush();

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(*program), {"-test", "-config", file.fileName()});
    // On timeout the process is killed and waited for before returning, so no checker outlives the
    // call.
    if (!process.waitForFinished(kWait)) {
        process.kill();
        process.waitForFinished();
        return {false, "v2ray did not finish"};
    }
    const std::string output = process.readAll().toStdString();
    // Acceptance needs a normal exit, code 0 and the "Configuration OK." line. Merged channels let
    // that line be found whichever stream prints it.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                    && output.find("Configuration OK.") != std::string::npos;
    return {ok, output};
}

} // namespace velmorant::testing
