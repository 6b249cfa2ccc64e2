#pragma once

#include <QList>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace velmorant::testing {

// A throw-away certificate authority made with the real openssl command, and a
// server certificate it signed for "localhost" and 127.0.0.1.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();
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
