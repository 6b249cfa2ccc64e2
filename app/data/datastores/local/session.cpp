/*
 * Gives Session's three values lazily: each getter fills its slot from the settings store on first
 * use and then answers from memory, and each setter replaces the slot without writing the store.
 */
#include "data/datastores/local/session.h"

#include "data/datastores/local/shared_store.h"

#include <utility>

namespace velmorant {

namespace {

// An empty optional means never read; a read that gave an empty string counts as known and is not
// read again.
const QString &filled(std::optional<QString> &value, QString (*read)())
{
    if (!value)
        value = read();
    return *value;
}

} // namespace

const QString &Session::token()
{
    return filled(m_token, &SharedStore::getEncryptedToken);
}

void Session::setToken(QString token)
{
    m_token = std::move(token);
}

const QString &Session::remoteBase()
{
    return filled(m_remoteBase, &SharedStore::getRemoteBaseUrl);
}

void Session::setRemoteBase(QString host)
{
    m_remoteBase = std::move(host);
}

const QString &Session::adminPassword()
{
    return filled(m_adminPassword, &SharedStore::getSudoPass);
}

void Session::setAdminPassword(QString password)
{
    m_adminPassword = std::move(password);
}

} // namespace velmorant
