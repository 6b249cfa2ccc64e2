/*
 * Runs one server's real-delay test as an external engine process. getRealPingAService checks the
 * record's size, makes a trimmed copy and resolves sing-box server names. commandFor then picks
 * the program, arguments and standard input, and the process starts under a time limit. delayOf
 * scans every output chunk. The first outcome from output, exit, failed start or timeout goes
 * through report, which passes only one result on and delivers it from the event loop after ending
 * the engine.
 */
#include "core/plugin_port/core_ping.h"

#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/start_size.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/aes256.h"
#include "core/utils/app_print.h"
#include "core/utils/desktop_utils.h"
#include "data/datastores/local/singletons.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace velmorant {

namespace {

// Delays above this many milliseconds count as failures (-1) in delayOf.
constexpr int kSlowestDelay = 5000;

QString familyName(const std::optional<ProtocolType> &type)
{
    // An absent protocol type prints as the unknown family.
    return debugText(type.value_or(ProtocolType::unknown));
}

// Removes the keys from the object in a JSON text, and what `allow` drops;
// other texts stay as they are.
void dropKeys(std::optional<std::string> &text, std::initializer_list<const char *> keys,
              void (*allow)(json::Json &) = nullptr)
{
    if (!text)
        return;
    // Parsing without exceptions: unreadable text becomes a discarded value, which is not an
    // object, so the text is kept as given.
    json::Json whole = json::Json::parse(*text, nullptr, false);
    if (!whole.is_object())
        return;
    for (const char *key : keys)
        whole.erase(key);
    // The optional filter runs after the keys are gone, and the text is then replaced by the
    // re-serialised object.
    if (allow)
        allow(whole);
    *text = whole.dump();
}

} // namespace

bool CorePing::isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty() && text == text.trimmed();
}

CorePing::CorePing(Callback callback, PollClock &clock, QObject *parent)
    : QObject(parent), m_callback(std::move(callback)), m_clock(clock)
{
}

CorePing::~CorePing()
{
    // Marks the test reported and cancelled and ends the engine, so no callback reaches a
    // destroyed object.
    cancel();
}

VpnService CorePing::trimmedCopy(const VpnService &server)
{
    // A deep copy, so trimming never touches the caller's record; each trim acts only on an engine
    // configuration that is present.
    VpnService copy = server.deepCopy();
    if (auto &xray = copy.config.v2rayCoreConfig) {
        xray->routing.reset();
        xray->inbounds.clear();
        xray->dns.reset();
    }
    if (auto &sing = copy.config.singboxCoreConfig) {
        sing->route.reset();
        sing->inbounds = std::vector<std::unique_ptr<singbox::SingInbound>>{};
        sing->dns.reset();
    }
    // A whole configuration sent by the service also carries these sections as text, so the same
    // keys are dropped from it; the sing-box text also passes EngineConfigFilter::singBox.
    if (copy.isReadyToApply.value_or(false)) {
        if (copy.config.v2rayCoreConfig)
            dropKeys(copy.config.v2rayCoreConfig->customOutbounds, {"inbounds", "routing", "dns"}); // its writer filters
        if (copy.config.singboxCoreConfig)
            dropKeys(copy.config.singboxCoreConfig->customOutbounds, {"inbounds", "route", "dns"},
                     EngineConfigFilter::singBox);
    }
    return copy;
}

std::optional<int> CorePing::delayOf(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("RealDelay|RealPing"));
    const QRegularExpressionMatch found = marker.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    // Time stamps before the marker may hold colons of their own.
    const qsizetype colon = text.indexOf(QLatin1Char(':'), found.capturedEnd());
    if (colon < 0)
        return std::nullopt;
    static const QRegularExpression number(QStringLiteral("^\\s*(-?\\d+)"));
    // Example: "RealDelay: 123 ms" reads 123, "RealPing: 7000" gives -1 through the check below,
    // and "RealDelay: fast" gives none.
    const QRegularExpressionMatch digits = number.match(text.mid(colon + 1));
    if (!digits.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int delay = digits.captured(1).toInt(&ok);
    if (!ok)
        return -1; // more digits than any delay has
    return delay <= kSlowestDelay ? delay : -1;
}

std::optional<CorePing::Command> CorePing::commandFor(const VpnService &copy)
{
    const QString folder = getCurrentExeDir();
    switch (copy.protocolType.value_or(ProtocolType::unknown)) {
    case ProtocolType::v2ray_protocol:
        if (!copy.config.v2rayCoreConfig)
            throw std::runtime_error("no Xray configuration");
        // The engine's test mode takes the configuration in the clear.
        return Command{
            folder + QStringLiteral("/xray"),
            {QStringLiteral("-p"), QStringLiteral("stdin:")},
            QByteArray::fromStdString(EngineConfigFilter::xrayStart(copy.config.v2rayCoreConfig->toJson()).text())};
    case ProtocolType::singbox_protocol: {
        if (!copy.config.singboxCoreConfig)
            throw std::runtime_error("no sing-box configuration");
        // The test address goes on the command line, so it is checked before anything starts.
        if (!isWebAddress(pingTestLink()))
            throw std::runtime_error("the delay test address is not an http or https address");
        // The configuration is built as plain text, then encrypted with Aes256::encrypt for the
        // engine's standard input.
        const QString clear =
            QString::fromStdString(EngineConfigFilter::singBoxStart(copy.config.singboxCoreConfig->toJson()).text());
        // After "--" the address is never read as an option.
        return Command{folder + QStringLiteral("/sing-box"),
                       {QStringLiteral("-e"), QStringLiteral("-c"), QStringLiteral("stdin"), QStringLiteral("tools"),
                        QStringLiteral("fetch"), QStringLiteral("--"), pingTestLink()},
                       Aes256::encrypt(clear).toUtf8()};
    }
    default:
        // Any other family, and an absent type, has no test command.
        return std::nullopt;
    }
}

QCoro::Task<void> CorePing::getRealPingAService(VpnService server)
{
    // Guards the awaits below: the test may be destroyed while the coroutine is suspended, and
    // then it must not touch its members.
    QPointer<CorePing> self(this);
    // The log name falls back to the id, then to "?".
    m_name = QString::fromStdString(server.name.value_or(server.id.value_or("?")));
    m_family = familyName(server.protocolType);
    // A record the start refuses to build is not copied and built for a test
    // either: the search tests every server, each in one turn of the loop.
    if (!StartSize::withinBound(StartSize::weightOf(server, nullptr, nullptr))) {
        appPrint(logConnection(),
                 QStringLiteral("delay test of %1: its configuration is too large to build").arg(m_name));
        // Goes through report like every other outcome, so the callback still comes once and from
        // the event loop.
        report(-1);
        co_return;
    }
    std::optional<Command> command;
    try {
        VpnService copy = trimmedCopy(server);
        if (copy.config.singboxCoreConfig) {
            // Server names become addresses; the configuration is never printed, it holds credentials.
            singbox::SingBoxCoreConfig injected = co_await V2ConfigInjector::injectSingboxOutboundIP(
                std::move(*copy.config.singboxCoreConfig), server.isReadyToApply.value_or(false));
            if (!self)
                co_return;
            copy.config.singboxCoreConfig = std::move(injected);
        }
        appPrint(logConnection(), m_name + QStringLiteral(" Starting get"));
        // commandFor may throw; the catch below turns that into -1.
        command = commandFor(copy);
    } catch (const std::exception &error) {
        // The exception may follow an await during which the test was destroyed.
        if (!self)
            co_return;
        // Other exceptions print their own message; a JSON library error prints only a fixed
        // phrase.
        appPrint(logConnection(), QStringLiteral("delay test of %1 failed: %2")
                                      .arg(m_name, dynamic_cast<const nlohmann::json::exception *>(&error)
                                                       ? QStringLiteral("configuration unreadable")
                                                       : QString::fromUtf8(error.what())));
        report(-1);
        co_return;
    }
    if (!command) {
        // WireGuard-based and the families without a test mode: no engine runs.
        report(-1);
        co_return;
    }

    // Every connection below has this as its context, and endEngine cuts them before killing the
    // engine.
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(getCurrentExeDir());
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this,
            [this] { handleProcessOutput(m_process->readAllStandardOutput()); });
    connect(m_process.get(), &QProcess::readyReadStandardError, this,
            [this] { handleProcessOutput(m_process->readAllStandardError()); });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is reported here; a crash is followed by finished, which reports
        // instead.
        if (error != QProcess::FailedToStart)
            return;
        appPrint(logConnection(),
                 QStringLiteral("delay test of %1: the engine did not start: %2").arg(m_name, m_process->errorString()));
        report(-1);
    });
    connect(m_process.get(), &QProcess::finished, this, [this] {
        // Output still buffered at exit is read first, so a delay line in it wins over the -1
        // below, which report then ignores.
        handleProcessOutput(m_process->readAllStandardOutput());
        handleProcessOutput(m_process->readAllStandardError());
        report(-1); // ended without a delay line
    });
    // Started before the process, so the limit also covers a start that hangs; report and
    // endEngine reset it.
    m_limit = m_clock.startTimer(int(timeLimit.count()), false, [this] {
        appPrint(logConnection(), QStringLiteral("delay test of %1: no delay in time").arg(m_name));
        report(-1);
    });
    connect(m_process.get(), &QProcess::started, this, [this, input = command->input] {
        // The configuration goes in only once the process runs, and closing the channel lets the
        // engine see the end of its input.
        m_process->write(input);
        m_process->closeWriteChannel();
    });
    m_process->start(command->program, command->arguments);
}

void CorePing::cancel()
{
    m_reported = true;
    m_cancelled = true;
    endEngine();
}

bool CorePing::engineRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void CorePing::handleProcessOutput(const QByteArray &chunk)
{
    if (!chunk.isEmpty())
        handleLogs(QString::fromLatin1(chunk));
}

void CorePing::handleLogs(const QString &text)
{
    appPrint(logConnection(), text);
    const std::optional<int> delay = delayOf(text);
    if (!delay)
        return;
    appPrint(logConnection(), QStringLiteral("[%1] [%2] : %3").arg(m_family, m_name).arg(*delay));
    report(*delay);
}

void CorePing::report(int delay)
{
    // Only the first result counts; later ones, and any after cancel, return here.
    if (std::exchange(m_reported, true))
        return;
    // Stops the time limit at once so it cannot fire for a settled test.
    m_limit.reset();
    // The result is in: the engine is done. Ending it here, not from the
    // engine's own signal handler, keeps the process object alive meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, delay] {
            // A cancel between posting and running drops the result.
            if (m_cancelled)
                return;
            endEngine();
            const Callback callback = m_callback; // the callback may delete this test
            callback(delay);
        },
        Qt::QueuedConnection);
}

void CorePing::endEngine()
{
    m_limit.reset();
    if (!m_process)
        return;
    // Disconnected first, so the kill raises no finished or error report.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits at most two seconds for the killed engine to exit.
        m_process->waitForFinished(2000);
    }
}

} // namespace velmorant
