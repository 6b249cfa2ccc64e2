#pragma once

#include "account_service/account_service_standin.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmorant::tools {

// One call of the account API as the service takes it: its path, its method
// and the keys its query (GET) or JSON body must hold.
struct ServiceRoute {
    QString path;
    QByteArray method;
    QStringList keys;
};

// Every call the client makes, under the API's base path.
const QList<ServiceRoute> &serviceRoutes();
inline constexpr const char *kServiceApiBase = "/v2.0/client";

// Sets the stand-in up as a local run meets the service: the fixture folder's
// replies, its dashboard in the service's envelope under the settings key pair
// (with "{{origin}}" made `origin`), sign-in answered with the dashboard, and
// every route of serviceRoutes() checked. False when the dashboard cannot be
// encoded under the key pair.
bool serveLikeTheService(AccountServiceStandin &service, const QString &fixtures, const QByteArray &key,
                         const QByteArray &iv, const QByteArray &origin);

} // namespace velmorant::tools
