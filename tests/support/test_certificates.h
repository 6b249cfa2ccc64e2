#pragma once

#include <QList>
#include <QSslCertificate>
#include <QStringList>
#include <QTemporaryDir>

namespace velmorant::testing {

// A throw-away certificate authority made with the real openssl command, and a
// server certificate it signed for "localhost", 127.0.0.1 and the names given.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const QStringList &serverNames = {});
    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    QString caCertificateFile() const;
    QString serverCertificateFile() const;
    QString serverKeyFile() const;
    QList<QSslCertificate> caCertificates() const;

private:
    bool run(const QStringList &arguments);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
};

} // namespace velmorant::testing
