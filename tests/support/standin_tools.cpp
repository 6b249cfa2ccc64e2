#include "support/standin_tools.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace velmorant::testing {

namespace {

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString unescape(const QString &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar next = field[++i];
            out += next == QLatin1Char('t') ? QLatin1Char('\t') : next == QLatin1Char('n') ? QLatin1Char('\n') : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

// An empty saved value unsets the variable, so one that was set but empty before construction
// comes back unset rather than empty.
void restore(const char *name, const QByteArray &previous)
{
    if (previous.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, previous);
}

// Makes a service name a single file name. The '%' is escaped before the '/', otherwise the '%' of
// each %2F would itself be escaped. Example: "A/B" gives "A%2FB", while a literal "A%2FB" gives
// "A%252FB", so the two never meet.
QString serviceKey(const QString &service)
{
    QString key = service;
    return key.replace(QLatin1Char('%'), QStringLiteral("%25")).replace(QLatin1Char('/'), QStringLiteral("%2F"));
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines a stand-in has finished writing: a read can overtake a write still
// in progress (a page at a time), so a last line without its end is left out.
QStringList completeLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    // With no newline at all, lastIndexOf gives -1 and the text is truncated to nothing. Example:
    // "a\nb" keeps "a\n", so only "a" is returned.
    text.truncate(text.lastIndexOf('\n') + 1);
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

StandinTools::StandinTools()
    : m_previousToolDir(qgetenv("VELMORANT_TOOL_DIR")), m_previousStateDir(qgetenv("VELMORANT_STANDIN_DIR"))
{
    qputenv("VELMORANT_TOOL_DIR", (binDir() + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    qputenv("VELMORANT_STANDIN_DIR", m_dir.path().toLocal8Bit());
}

StandinTools::~StandinTools()
{
    releaseCalls();
    restore("VELMORANT_TOOL_DIR", m_previousToolDir);
    restore("VELMORANT_STANDIN_DIR", m_previousStateDir);
}

void StandinTools::scriptEngine(const QString &engine, const QStringList &lines)
{
    writeFile(QDir(stateDir()).filePath(engine + QStringLiteral(".script")),
              lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void StandinTools::mapFarEnd(const QString &named, const QString &listensAt)
{
    // Opened for appending, so earlier mappings stay.
    QFile file(QDir(stateDir()).filePath(QStringLiteral("far-ends")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((named + QLatin1Char(' ') + listensAt + QLatin1Char('\n')).toUtf8());
}

void StandinTools::setNetworkServices(const QStringList &services)
{
    QDir(stateDir()).mkpath(QStringLiteral("networksetup"));
    writeFile(QDir(stateDir()).filePath(QStringLiteral("networksetup/services")),
              services.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void StandinTools::setDnsServers(const QString &service, const QStringList &servers)
{
    QDir(stateDir()).mkpath(QStringLiteral("networksetup/dns"));
    const QString path = QDir(stateDir()).filePath(QStringLiteral("networksetup/dns/") + serviceKey(service));
    // An empty list removes the file; dnsServers then reads nothing and returns an empty list.
    if (servers.isEmpty())
        QFile::remove(path);
    else
        writeFile(path, servers.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QStringList StandinTools::dnsServers(const QString &service) const
{
    return readText(QDir(stateDir()).filePath(QStringLiteral("networksetup/dns/") + serviceKey(service)))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString StandinTools::proxy(const QString &service, const QString &kind) const
{
    // Trimming drops the newline that setProxy adds. A proxy that was never set reads as an empty
    // string.
    return readText(QDir(stateDir())
                        .filePath(QStringLiteral("networksetup/proxy/") + serviceKey(service) + QLatin1Char('.') + kind))
        .trimmed();
}

void StandinTools::setProxy(const QString &service, const QString &kind, const QString &stateHostPort)
{
    QDir(stateDir()).mkpath(QStringLiteral("networksetup/proxy"));
    writeFile(
        QDir(stateDir()).filePath(QStringLiteral("networksetup/proxy/") + serviceKey(service) + QLatin1Char('.') + kind),
        stateHostPort + QLatin1Char('\n'));
}

void StandinTools::holdCalls(const QString &tool, const QString &word, int count)
{
    // Removes the release marker and every taken-* marker of this tool and word, so a hold that
    // ended or was used up starts again at count.
    QDir hold(QDir(stateDir()).filePath(QStringLiteral("hold")));
    hold.mkpath(QStringLiteral("."));
    QFile::remove(hold.filePath(QStringLiteral("release")));
    const QString name = tool + QLatin1Char('.') + word;
    for (const QString &taken : hold.entryList({name + QStringLiteral(".taken-*")}, QDir::Files))
        QFile::remove(hold.filePath(taken));
    // Whole or not at all: a stand-in may read it at any moment.
    QSaveFile file(hold.filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(count) + '\n');
        file.commit();
    }
}

void StandinTools::releaseCalls()
{
    const QDir hold(QDir(stateDir()).filePath(QStringLiteral("hold")));
    // Writes no marker when no hold was ever asked for.
    if (hold.exists())
        writeFile(hold.filePath(QStringLiteral("release")), QString());
}

QString StandinTools::binDir()
{
    return QDir(QStringLiteral(VELMORANT_SOURCE_DIR)).filePath(QStringLiteral("tools/macos/bin"));
}

QProcessEnvironment StandinTools::environment() const
{
    // Already carries both variables, because the constructor set them in this process's own
    // environment.
    return QProcessEnvironment::systemEnvironment();
}

void StandinTools::setSudoPassword(const QString &password)
{
    // Written without a trailing newline, unlike the sudo answer.
    writeFile(QDir(stateDir()).filePath(QStringLiteral("sudo.password")), password);
}

void StandinTools::setSudoAsksNothing(bool asksNothing)
{
    const QString rule = QDir(stateDir()).filePath(QStringLiteral("sudo.nopasswd"));
    if (asksNothing)
        writeFile(rule, QString());
    else
        QFile::remove(rule);
}

void StandinTools::setSudoAnswer(const QString &answer)
{
    const QString file = QDir(stateDir()).filePath(QStringLiteral("sudo.answer"));
    if (answer.isEmpty())
        QFile::remove(file);
    else
        writeFile(file, answer + QLatin1Char('\n'));
}

QStringList StandinTools::configsRead(const QString &fileName) const
{
    return completeLines(QDir(stateDir()).filePath(fileName));
}

// Each call replaces all three files of the tool. The exit code is stored as decimal text, and an
// empty stderr still leaves an empty file.
void StandinTools::script(const QString &tool, const QString &stdoutText, int exitCode, const QString &stderrText)
{
    const QDir dir(stateDir());
    writeFile(dir.filePath(tool + QStringLiteral(".stdout")), stdoutText);
    writeFile(dir.filePath(tool + QStringLiteral(".stderr")), stderrText);
    writeFile(dir.filePath(tool + QStringLiteral(".exit")), QString::number(exitCode));
}

std::vector<QStringList> StandinTools::calls() const
{
    std::vector<QStringList> result;
    // Fields are split on raw tabs before unescaping, so an escaped tab stays inside its own
    // field.
    for (const QString &line : completeLines(QDir(stateDir()).filePath(QStringLiteral("calls.log")))) {
        QStringList call;
        for (const QString &field : line.split(QLatin1Char('\t')))
            call << unescape(field);
        result.push_back(call);
    }
    return result;
}

std::vector<QStringList> StandinTools::callsOf(const QString &tool) const
{
    std::vector<QStringList> result;
    // Lines with no fields are skipped; only the first field, the tool's name, is compared.
    for (const auto &call : calls())
        if (!call.isEmpty() && call.first() == tool)
            result.push_back(call);
    return result;
}

} // namespace velmorant::testing
