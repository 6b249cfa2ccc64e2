#include "support/test_certificates.h"
#include "support/spin.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace velmorant::testing {

TestCertificateAuthority::TestCertificateAuthority(const QStringList &serverNames)
{
    const QDir dir(m_dir.path());
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the extension file");
        return;
    }
    QByteArray names = "DNS:localhost,IP:127.0.0.1";
    for (const QString &name : serverNames)
        names += ",DNS:" + name.toUtf8();
    extensions.write("subjectAltName=" + names
                     + "\n"
                       "basicConstraints=CA:FALSE\n"
                       "keyUsage=digitalSignature,keyEncipherment\n"
                       "extendedKeyUsage=serverAuth\n");
    extensions.close();

    const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
    m_valid = run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-days", "2", "-subj",
                   "/CN=Velmorant Test CA", "-keyout", dir.filePath("ca.key"), "-out", dir.filePath("ca.pem")})
              && run({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-subj", "/CN=localhost", "-keyout",
                      dir.filePath("server.key"), "-out", dir.filePath("server.csr")})
              && run({"x509", "-req", "-in", dir.filePath("server.csr"), "-CA", dir.filePath("ca.pem"), "-CAkey",
                      dir.filePath("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", dir.filePath("server.ext"),
                      "-out", dir.filePath("server.pem")});
}

bool TestCertificateAuthority::run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(kWait) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error =
            QStringLiteral("openssl %1: %2").arg(arguments.first(), QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    return true;
}

QString TestCertificateAuthority::caCertificateFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("ca.pem"));
}

QString TestCertificateAuthority::serverCertificateFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("server.pem"));
}

QString TestCertificateAuthority::serverKeyFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("server.key"));
}

QList<QSslCertificate> TestCertificateAuthority::caCertificates() const
{
    return QSslCertificate::fromPath(caCertificateFile(), QSsl::Pem);
}

} // namespace velmorant::testing
