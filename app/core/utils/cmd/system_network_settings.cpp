// The system DNS and proxy switching of CommandsUnix, through networksetup.
#include "commands_unix.h"

#include "core/plugin_port/dns_presets.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/network_leftovers.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/shared_store.h"

#include <QCoroSignal>
#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmorant {

namespace {

const QString kTool = QStringLiteral("networksetup");
const QString kNoServers = QStringLiteral("There aren't any DNS Servers set on");
// Restoring this gives a service its servers from DHCP back.
const QString kEmpty = QStringLiteral("empty");

// Tells once one operation of the queue has run.
class Finished : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// One operation after another, in the order they were asked for: a late
// restore never overwrites the DNS of a newer connection.
std::shared_ptr<Finished> &lastInTurn()
{
    static std::shared_ptr<Finished> last;
    return last;
}

QCoro::Task<void> runInTurn(std::function<QCoro::Task<void>()> operation)
{
    std::shared_ptr<Finished> &last = lastInTurn();
    const std::shared_ptr<Finished> previous = last;
    const auto mine = std::make_shared<Finished>();
    last = mine;
    if (previous && !previous->done)
        co_await qCoro(previous.get(), &Finished::finished);
    try {
        co_await operation();
    } catch (...) {
        mine->finish();
        throw;
    }
    mine->finish();
}

bool isAddress(const QString &line)
{
    return StringExtNullable::isValidIP(line);
}

// The first line networksetup prints above the services.
bool isListingHeader(const QString &line)
{
    return line.startsWith(QLatin1String("An asterisk (*) denotes"));
}

// The enabled services: the header line and the disabled services (a leading
// "*") are no services to change.
QCoro::Task<QStringList> listServices()
{
    const QStringList arguments{QStringLiteral("-listallnetworkservices")};
    const CommandResult listed = co_await runCommand(kTool, arguments, CommandsUnix::records().timings.networkSettingMs);
    if (listed.exitCode != 0)
        throw std::runtime_error("networksetup could not list the network services");
    co_return CommandsUnix::servicesOf(listed.standardOutput);
}

// The work of each service side by side; done when all of it is. Each piece
// of work reports its own failure.
QCoro::Task<void> forEachService(QStringList services, std::function<QCoro::Task<void>(QString)> work)
{
    std::vector<QCoro::Task<void>> running;
    running.reserve(static_cast<std::size_t>(services.size()));
    for (const QString &service : services)
        running.push_back(work(service)); // starts at once
    for (QCoro::Task<void> &task : running)
        co_await std::move(task);
}

// The record of the address this program last pointed a service's DNS at.
QString setByUsKey(const QString &service)
{
    return QStringLiteral("velmorantDnsSet/") + service;
}

// One change under sudo, waited for (bounded); its exit status, -1 when it did not run or end.
QCoro::Task<int> changeSetting(QStringList arguments)
{
    arguments.prepend(kTool);
    arguments.prepend(QStringLiteral("-S"));
    const QPointer<QProcess> process = co_await CommandsUnix::startNewProcessTerminal(arguments);
    const auto status = co_await waitForProcessEnd(process, CommandsUnix::records().timings.networkSettingMs);
    co_return status.value_or(-1);
}

// What a service's DNS record becomes: its servers one a line, "empty" when it
// has none set; none when its servers could not be read.
QCoro::Task<std::optional<QString>> readDnsServers(QString service)
{
    CommandResult read;
    try {
        const QStringList arguments{QStringLiteral("-getdnsservers"), service};
        read = co_await runCommand(kTool, arguments, CommandsUnix::records().timings.networkSettingMs);
    } catch (const std::exception &error) {
        appPrint(logSystem(),
                 QStringLiteral("vesk DNS of %1 not read: %2").arg(service, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
    if (read.exitCode != 0)
        co_return std::nullopt;
    QStringList lines;
    for (const QString &line : read.standardOutput.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    if (!lines.isEmpty() && isAddress(lines.first())) {
        QStringList servers;
        for (const QString &line : lines)
            if (isAddress(line))
                servers << line;
        co_return servers.join(QLatin1Char('\n'));
    }
    if (read.standardOutput.contains(kNoServers))
        co_return kEmpty;
    co_return std::nullopt;
}

QStringList serversOf(const QString &record)
{
    QStringList servers;
    for (const QString &line : record.split(QLatin1Char('\n')))
        if (isAddress(line.trimmed()))
            servers << line.trimmed();
    return servers;
}

QCoro::Task<void> serviceDnsOn(QString service, QString resolver)
{
    const auto record = co_await readDnsServers(service);
    if (!record)
        co_return; // left as it is: there would be nothing sound to restore
    // The address this program set and nobody changed since (an engine that
    // ended without its clean-up): saving it would lose the user's own.
    const std::optional<QString> ours = SharedStore::get(setByUsKey(service));
    if (!(ours && !ours->isEmpty() && *record == *ours))
        co_await SharedStore::setDnsRecord(service, *record);
    co_await SharedStore::set(setByUsKey(service), resolver);
    if (*record == resolver)
        co_return; // already so
    const QStringList setting{QStringLiteral("-setdnsservers"), service, resolver};
    co_await changeSetting(setting);
}

QCoro::Task<void> serviceDnsOff(QString service)
{
    const std::optional<QStringList> setting = CommandsUnix::savedDnsSetting(service);
    if (!setting)
        co_return;
    const QStringList servers = setting->mid(2);
    // Already as saved: nothing to change (a second restore, a service the
    // connection could not change).
    const auto now = co_await readDnsServers(service);
    if (now && (now == kEmpty ? servers == QStringList{kEmpty} : serversOf(*now) == servers))
        co_return;
    co_await changeSetting(*setting);
}

QCoro::Task<void> dnsOn()
{
    const QString resolver = getSelectedDnsAddress();
    const QStringList services = co_await listServices();
    const std::function<QCoro::Task<void>(QString)> work = [resolver](QString service) {
        return serviceDnsOn(std::move(service), resolver);
    };
    co_await forEachService(services, work);
}

QCoro::Task<void> dnsOff()
{
    const QStringList services = co_await listServices();
    const std::function<QCoro::Task<void>(QString)> work = [](QString service) {
        return serviceDnsOff(std::move(service));
    };
    co_await forEachService(services, work);
}

QCoro::Task<void> pointServiceAt(QString service, int port, std::shared_ptr<bool> taken)
{
    const QStringList on{QStringLiteral("-setsocksfirewallproxystate"), service, QStringLiteral("on")};
    const int state = co_await changeSetting(on);
    const QStringList address{QStringLiteral("-setsocksfirewallproxy"), service, QStringLiteral("127.0.0.1"),
                              QString::number(port)};
    const int pointed = co_await changeSetting(address);
    if (state == 0 && pointed == 0)
        *taken = true;
}

QCoro::Task<bool> pointSocksProxyAt(int port)
{
    const auto taken = std::make_shared<bool>(false);
    const QStringList services = co_await listServices();
    const std::function<QCoro::Task<void>(QString)> work = [port, taken](QString service) {
        return pointServiceAt(std::move(service), port, taken);
    };
    co_await forEachService(services, work);
    co_return *taken;
}

QCoro::Task<void> proxyOn(int port, QString engine, quint64 generation)
{
    bool taken = false;
    try {
        taken = co_await pointSocksProxyAt(port);
    } catch (const std::exception &error) {
        appPrint(logSystem(), QStringLiteral("setProxy: ") + QString::fromUtf8(error.what()));
    }
    // Asked for by a connection that has been stopped or replaced since: its
    // stop switches the proxy off again, the newer connection sets its own.
    const ConnectionRun &connection = CommandsUnix::records().run;
    if (connection.generation != generation || connection.over) {
        appPrint(logSystem(), QStringLiteral("setProxy: the connection it was for is over"));
        co_return;
    }
    if (taken && CommandsUnix::recordOf(engine) != -1) {
        CommandsUnix::markStarted(engine);
        postState(V2rayState::connected);
        co_return;
    }
    // No proxy, no connection: the engine is ended rather than left running unused.
    appPrint(logSystem(), QStringLiteral("setProxy: no network service took the proxy; stopping"));
    CommandsUnix::records().run.over = true;
    QStringList names{engine};
    if (engine == QLatin1String("sing-box"))
        names << QStringLiteral("mieru") << QStringLiteral("naive");
    else
        names << QStringLiteral("sing-box");
    for (const QString &name : names)
        if (CommandsUnix::recordOf(name) != -1)
            co_await CommandsUnix::killing(name);
    CommandsUnix::toggleDns(false);
    postState(V2rayState::stopped);
}

// Whether a proxy of the service is on; unknown counts as on.
QCoro::Task<bool> proxyIsOn(QString service, QString getter)
{
    try {
        const QStringList arguments{getter, service};
        const CommandResult read =
            co_await runCommand(kTool, arguments, CommandsUnix::records().timings.networkSettingMs);
        if (read.exitCode == 0 && read.standardOutput.contains(QLatin1String("Enabled: No")))
            co_return false;
    } catch (const std::exception &error) {
        appPrint(logSystem(),
                 QStringLiteral("clearProxy: %1 not read: %2").arg(service, QString::fromUtf8(error.what())));
    }
    co_return true;
}

// Switches one proxy of the service off unless it is off already.
QCoro::Task<void> proxyOffIfOn(QString service, QString getter, QString setter)
{
    if (!co_await proxyIsOn(service, getter))
        co_return;
    const QStringList off{setter, service, QStringLiteral("off")};
    co_await changeSetting(off);
}

// The proxies a stop switches off: web, secure web and SOCKS, each with its
// networksetup reader and state setter.
struct ProxyKind {
    const char *getter;
    const char *setter;
};
constexpr ProxyKind kProxyKinds[] = {{"-getwebproxy", "-setwebproxystate"},
                                     {"-getsecurewebproxy", "-setsecurewebproxystate"},
                                     {"-getsocksfirewallproxy", "-setsocksfirewallproxystate"}};

QCoro::Task<void> serviceProxyOff(QString service)
{
    std::vector<QCoro::Task<void>> running;
    for (const ProxyKind &kind : kProxyKinds)
        running.push_back(proxyOffIfOn(service, QString::fromLatin1(kind.getter), QString::fromLatin1(kind.setter)));
    for (QCoro::Task<void> &task : running)
        co_await std::move(task);
}

QCoro::Task<void> proxyOff()
{
    try {
        const QStringList services = co_await listServices();
        const std::function<QCoro::Task<void>(QString)> work = [](QString service) {
            return serviceProxyOff(std::move(service));
        };
        co_await forEachService(services, work);
    } catch (const std::exception &error) {
        appPrint(logSystem(), QStringLiteral("clearProxy: ") + QString::fromUtf8(error.what()));
    }
}

// Where the service's SOCKS proxy points when it is one this program sets
// (127.0.0.1 at one of its ports) and is on.
QCoro::Task<std::optional<QString>> ourProxyLeft(QString service)
{
    CommandResult read;
    try {
        const QStringList arguments{QStringLiteral("-getsocksfirewallproxy"), service};
        read = co_await runCommand(kTool, arguments, CommandsUnix::records().timings.networkSettingMs);
    } catch (const std::exception &error) {
        appPrint(logSystem(),
                 QStringLiteral("vesk proxy of %1 not read: %2").arg(service, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
    if (read.exitCode != 0)
        co_return std::nullopt;
    QString enabled;
    QString server;
    QString port;
    for (const QString &line : read.standardOutput.split(QLatin1Char('\n'))) {
        const QString field = line.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char(':'), 1).trimmed();
        if (field == QLatin1String("Enabled"))
            enabled = value;
        else if (field == QLatin1String("Server"))
            server = value;
        else if (field == QLatin1String("Port"))
            port = value;
    }
    const bool oursPort = port == QString::number(CommandsUnix::kPluginProxyPort)
                          || port == QString::number(CommandsUnix::kSingBoxProxyPort);
    if (enabled != QLatin1String("Yes") || server != QLatin1String("127.0.0.1") || !oursPort)
        co_return std::nullopt;
    co_return server + QLatin1Char(':') + port;
}

// The resolver this program set that the service's DNS still is, unless it
// is also the user's own.
QCoro::Task<std::optional<QString>> ourDnsLeft(QString service)
{
    const std::optional<QString> ours = SharedStore::get(setByUsKey(service));
    if (!ours || ours->isEmpty())
        co_return std::nullopt;
    const std::optional<QString> now = co_await readDnsServers(service);
    if (!now || *now != *ours || SharedStore::get(service) == ours)
        co_return std::nullopt;
    co_return *ours;
}

QCoro::Task<void> readLeftovers(QString service, std::shared_ptr<NetworkLeftovers> found)
{
    QCoro::Task<std::optional<QString>> proxy = ourProxyLeft(service); // both reads at once
    const std::optional<QString> dns = co_await ourDnsLeft(service);
    const std::optional<QString> address = co_await std::move(proxy);
    if (address && !found->proxies.contains(*address))
        found->proxies << *address;
    if (dns && !found->dnsServers.contains(*dns))
        found->dnsServers << *dns;
}

} // namespace

QStringList CommandsUnix::servicesOf(const QString &listing)
{
    QStringList services;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        const QString service = line.trimmed();
        if (!service.isEmpty() && !service.startsWith(QLatin1Char('*')) && !isListingHeader(service))
            services << service;
    }
    return services;
}

std::optional<QStringList> CommandsUnix::savedDnsSetting(const QString &service)
{
    // Never saved: this program never changed it, and "empty" would wipe
    // whatever the user set.
    const std::optional<QString> record = SharedStore::get(service);
    if (!record)
        return std::nullopt;
    QStringList servers = serversOf(*record);
    if (servers.isEmpty())
        servers << kEmpty;
    return QStringList{QStringLiteral("-setdnsservers"), service} + servers;
}

QList<QStringList> CommandsUnix::proxyOffSettings(const QString &service)
{
    QList<QStringList> settings;
    for (const ProxyKind &kind : kProxyKinds)
        settings.append(QStringList{QString::fromLatin1(kind.setter), service, QStringLiteral("off")});
    return settings;
}

QCoro::Task<NetworkLeftovers> CommandsUnix::networkLeftovers()
{
    const auto found = std::make_shared<NetworkLeftovers>();
    try {
        const QStringList services = co_await listServices();
        const std::function<QCoro::Task<void>(QString)> work = [found](QString service) {
            return readLeftovers(std::move(service), found);
        };
        co_await forEachService(services, work);
    } catch (const std::exception &error) {
        appPrint(logSystem(), QStringLiteral("vesk what stays changed not read: ") + QString::fromUtf8(error.what()));
    }
    co_return *found;
}

void CommandsUnix::toggleDns(bool on)
{
    startDetached(logSystem(), CommandsUnix::switchDns(on), QStringLiteral("toggleDns"));
}

bool CommandsUnix::networkSettingsIdle()
{
    const std::shared_ptr<Finished> &last = lastInTurn();
    return !last || last->done;
}

QCoro::Task<void> CommandsUnix::switchDns(bool on)
{
    const std::function<QCoro::Task<void>()> operation = [on] { return on ? dnsOn() : dnsOff(); };
    co_await runInTurn(operation);
}

QCoro::Task<void> CommandsUnix::setProxy(int port, QString engine)
{
    const quint64 generation = CommandsUnix::records().run.generation;
    const std::function<QCoro::Task<void>()> operation = [port, engine, generation] {
        return proxyOn(port, engine, generation);
    };
    co_await runInTurn(operation);
}

QCoro::Task<void> CommandsUnix::clearProxy()
{
    const std::function<QCoro::Task<void>()> operation = [] { return proxyOff(); };
    co_await runInTurn(operation);
}

QCoro::Task<void> CommandsUnix::afterNetworkSettings()
{
    const std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    co_await runInTurn(nothing);
}

} // namespace velmorant

#include "system_network_settings.moc"
