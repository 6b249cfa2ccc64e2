#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace velmorant {

// The administrator password alone, for the sudo starts and the password
// dialog, which need nothing else of the session.
class AdminPassword {
public:
    // The password sudo is given; empty when none is known.
    virtual const QString &adminPassword() = 0;
    virtual void setAdminPassword(QString password) = 0;

protected:
    ~AdminPassword() = default;
};

// The values of one run that the account calls and the sudo starts share:
// the bearer token, the API base host and the administrator password. Each is
// read from the settings store at its first read; afterwards it follows its
// writers here, not the store (a writer stores it itself where it should
// last). The composition root owns the one of the program and hands it to
// whoever needs it. The token and the password are never printed. A QObject
// so that work still running when it goes (a fetch started for it) can see
// that through a QPointer.
class Session final : public QObject, public AdminPassword {
public:
    Session() = default;

    const QString &token();
    void setToken(QString token);
    // The API base host; empty for none (the flavour's default).
    const QString &remoteBase();
    void setRemoteBase(QString host);
    const QString &adminPassword() override;
    void setAdminPassword(QString password) override;

private:
    std::optional<QString> m_token;
    std::optional<QString> m_remoteBase;
    std::optional<QString> m_adminPassword;
};

} // namespace velmorant
