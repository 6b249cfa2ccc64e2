// Debian's real sudo, run as a throw-away account (uid 65533) with sudoers
// rules of the test's own: the tool folder names a "sudo" that enters a mount
// and network namespace of its own, lays the test's passwd, shadow, group and
// sudoers over the system's there (nothing outside changes; the network
// namespace keeps sudo's audit messages in), and becomes the account before it
// runs /usr/bin/sudo. sudo keeps its time stamps and input logs in the test's
// folder. Needs root (to make the namespace) and the sudo package;
// `unavailable()` says why not.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace velmorant::testing {

class RealSudo {
public:
    static constexpr uid_t kAccount = 65533;

    // Why real sudo cannot run here; none when it can.
    static std::optional<QString> unavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root: real sudo runs as a throw-away account in a namespace of its own");
        struct stat sudo {};
        if (::stat("/usr/bin/sudo", &sudo) != 0 || sudo.st_uid != 0 || (sudo.st_mode & S_ISUID) == 0)
            return QStringLiteral("Debian's sudo package is not installed (scripts/install-deps.sh installs it)");
        for (const char *tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/openssl"})
            if (!QFileInfo(QLatin1String(tool)).isExecutable())
                return QStringLiteral("%1 is missing").arg(QLatin1String(tool));
        if (::getpwuid(kAccount) != nullptr)
            return QStringLiteral("uid %1 is taken on this machine").arg(kAccount);
        if (QProcess::execute(QStringLiteral("/usr/bin/unshare"),
                              {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("/bin/true")})
            != 0)
            return QStringLiteral("no mount and network namespace can be made here");
        return std::nullopt;
    }

    // The account's password is `password`; the tool folder names this sudo
    // first, then `otherTools`, while the object lives.
    RealSudo(const QString &password, const QString &otherTools) : m_previousToolDir(qgetenv("VELMORANT_TOOL_DIR"))
    {
        QDir state(m_dir.path());
        state.mkpath(QStringLiteral("etc/sudoers.d"));
        state.mkpath(QStringLiteral("bin"));
        for (const char *name : {"passwd", "shadow", "group"})
            QFile::copy(QStringLiteral("/etc/") + QLatin1String(name),
                        path(QStringLiteral("etc/") + QLatin1String(name)));
        QProcess hash;
        hash.start(QStringLiteral("/usr/bin/openssl"),
                   {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
        hash.write(password.toUtf8() + '\n');
        hash.closeWriteChannel();
        hash.waitForFinished();
        const QByteArray crypted = hash.readAllStandardOutput().trimmed();
        append(QStringLiteral("etc/passwd"), "velmtest:x:65533:65533::/nonexistent:/usr/sbin/nologin\n");
        append(QStringLiteral("etc/shadow"), "velmtest:" + crypted + ":20000:0:99999:7:::\n");
        append(QStringLiteral("etc/group"), "velmtest:x:65533:\n");
        ::chmod(QFile::encodeName(path(QStringLiteral("etc/shadow"))).constData(), 0600);
        const QString wrapper = path(QStringLiteral("bin/sudo"));
        write(wrapper, QByteArrayLiteral("#!/bin/bash\n"
                                         "exec /usr/bin/unshare -m -n /bin/bash -c '\n"
                                         "set -e\n"
                                         "state=$1; shift\n"
                                         "mount --make-rprivate /\n"
                                         "for f in passwd shadow group sudoers; do\n"
                                         "  mount --bind \"$state/etc/$f\" \"/etc/$f\"\n"
                                         "done\n"
                                         "mount --bind \"$state/etc/sudoers.d\" /etc/sudoers.d\n"
                                         "[[ -e /dev/log ]] && mount --bind /dev/null /dev/log\n"
                                         "exec /usr/bin/setpriv --reuid=65533 --regid=65533 --clear-groups -- "
                                         "/usr/bin/sudo \"$@\"\n"
                                         "' real-sudo \"$(dirname \"$0\")/..\" \"$@\"\n"));
        ::chmod(QFile::encodeName(wrapper).constData(), 0755);
        qputenv("VELMORANT_TOOL_DIR", (path(QStringLiteral("bin")) + QLatin1Char(':') + otherTools).toLocal8Bit());
    }
    ~RealSudo()
    {
        if (m_previousToolDir.isEmpty())
            qunsetenv("VELMORANT_TOOL_DIR");
        else
            qputenv("VELMORANT_TOOL_DIR", m_previousToolDir);
    }
    RealSudo(const RealSudo &) = delete;
    RealSudo &operator=(const RealSudo &) = delete;

    // The sudoers file: `rules` for the account (its name is "velmtest")
    // after Debian's defaults and the test's own folders; the input logs of
    // the rules before are removed.
    void setRules(const QString &rules)
    {
        QDir(path(QStringLiteral("io"))).removeRecursively(); // each rule's logs alone
        const QString file = path(QStringLiteral("etc/sudoers"));
        QFile::remove(file);
        write(file, QStringLiteral("Defaults env_reset\nDefaults use_pty\n"
                                   "Defaults !fqdn\nDefaults !syslog\nDefaults !mail_badpass\n"
                                   "Defaults timestampdir=%1/ts\nDefaults lecture_status_dir=%1/lectured\n"
                                   "Defaults iolog_dir=%1/io\nDefaults !compress_io\n%2\n")
                        .arg(m_dir.path(), rules)
                        .toUtf8());
        ::chmod(QFile::encodeName(file).constData(), 0440);
    }

    // Everything sudo's input logs hold (Defaults log_input): what the
    // commands read on their standard input.
    QByteArray loggedInput() const
    {
        QByteArray logged;
        QDirIterator files(path(QStringLiteral("io")), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).fileName() != QLatin1String("stdin")
                && QFileInfo(file).fileName() != QLatin1String("ttyin"))
                continue;
            QFile input(file);
            if (input.open(QIODevice::ReadOnly))
                logged += input.readAll();
        }
        return logged;
    }
    // Input logs were written at all (the rule logs input).
    bool anyInputLog() const
    {
        QDirIterator files(path(QStringLiteral("io")), {QStringLiteral("stdin")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return files.hasNext();
    }

private:
    QString path(const QString &relative) const { return QDir(m_dir.path()).filePath(relative); }
    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
    }
    void append(const QString &relative, const QByteArray &bytes) const
    {
        QFile out(path(relative));
        if (out.open(QIODevice::Append))
            out.write(bytes);
    }

    QTemporaryDir m_dir;
    QByteArray m_previousToolDir;
};

} // namespace velmorant::testing
