#include "support/standin_tools.h"

#include <QDir>
#include <QFile>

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

} // namespace

StandinTools::StandinTools()
    : m_previousPath(qgetenv("PATH")), m_previousStateDir(qgetenv("VELMORANT_STANDIN_DIR"))
{
    qputenv("PATH", (binDir() + QLatin1Char(':')).toLocal8Bit() + m_previousPath);
    qputenv("VELMORANT_STANDIN_DIR", m_dir.path().toLocal8Bit());
}

StandinTools::~StandinTools()
{
    qputenv("PATH", m_previousPath);
    if (m_previousStateDir.isEmpty())
        qunsetenv("VELMORANT_STANDIN_DIR");
    else
        qputenv("VELMORANT_STANDIN_DIR", m_previousStateDir);
}

QString StandinTools::binDir()
{
    return QDir(QStringLiteral(VELMORANT_SOURCE_DIR)).filePath(QStringLiteral("tools/macos/bin"));
}

QProcessEnvironment StandinTools::environment() const
{
    return QProcessEnvironment::systemEnvironment();
}

void StandinTools::setSudoPassword(const QString &password)
{
    writeFile(QDir(stateDir()).filePath(QStringLiteral("sudo.password")), password);
}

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
    QFile file(QDir(stateDir()).filePath(QStringLiteral("calls.log")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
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
    for (const auto &call : calls())
        if (!call.isEmpty() && call.first() == tool)
            result.push_back(call);
    return result;
}

} // namespace velmorant::testing
