// The account service stand-in as a local run starts it: a route for every
// address of the client's table, each answering its own method and body.
#include "account_service/local_service.h"
#include "support/spin.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QUrlQuery>

using velmorant::testing::spinUntil;
using velmorant::testing::TestCertificateAuthority;
using velmorant::tools::AccountServiceStandin;
using velmorant::tools::ServiceRoute;
using velmorant::tools::serviceRoutes;

namespace {

// The client's address table as its header writes it: name and path of each call.
struct TableRead {
    QList<QPair<QString, QString>> paths;
    QStringList unread; // addresses not written as the base followed by a fixed path
};

TableRead clientAddressTable()
{
    QFile header(QStringLiteral(VELMORANT_SOURCE_DIR "/app/core/constant/endpoints.h"));
    if (!header.open(QIODevice::ReadOnly))
        return {{}, {QStringLiteral("cannot read ") + header.fileName()}};
    const QString text = QString::fromUtf8(header.readAll());
    TableRead table;
    const QRegularExpression address(QStringLiteral(R"(static QString (\w+)\(\)\s*(\{[^}]*\}))"));
    const QRegularExpression fixed(QStringLiteral(R"re(^\{\s*return BASE_LINK \+ QStringLiteral\("(/[^"]*)"\);\s*\}$)re"));
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const auto path = fixed.match(match.captured(2));
        if (path.hasMatch())
            table.paths.append({match.captured(1), path.captured(1)});
        else
            table.unread << match.captured(1);
    }
    return table;
}

struct RouteAnswer {
    int status = 0;
    QJsonObject body;
};

class LocalService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        port = service.startTls(authority.serverCertificateFile(), authority.serverKeyFile());
        ASSERT_NE(port, 0);
        ASSERT_TRUE(velmorant::tools::serveLikeTheService(service, QStringLiteral(VELMORANT_STANDIN_FIXTURES),
                                                          "0123456789abcdef0123456789abcdef", "abcdefghijklmnop",
                                                          "https://localhost"));
    }

    // The route's call with a value for each of `keys`.
    RouteAnswer call(const ServiceRoute &route, const QByteArray &method, const QStringList &keys)
    {
        QUrl url(QStringLiteral("https://localhost:%1%2%3").arg(port).arg(velmorant::tools::kServiceApiBase, route.path));
        QJsonObject body;
        QUrlQuery query;
        for (const QString &key : keys) {
            body.insert(key, QStringLiteral("1"));
            query.addQueryItem(key, QStringLiteral("1"));
        }
        if (method == "GET")
            url.setQuery(query);
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(authority.caCertificates());
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.sendCustomRequest(
            request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
        spinUntil([reply] { return reply->isFinished(); });
        RouteAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                           QJsonDocument::fromJson(reply->readAll()).object()};
        reply->deleteLater();
        return answer;
    }

    TestCertificateAuthority authority;
    AccountServiceStandin service;
    QNetworkAccessManager manager;
    quint16 port = 0;
};

} // namespace

// A call added to the client's table without a route of the stand-in (the
// local run's buttons then fail for every user) fails here, as does a route
// the client no longer calls.
TEST_F(LocalService, EveryAddressOfTheClientsTableHasARouteThatAnswers)
{
    const TableRead table = clientAddressTable();
    ASSERT_TRUE(table.unread.isEmpty()) << "addresses not read from the table: "
                                        << table.unread.join(QLatin1Char(' ')).toStdString();
    ASSERT_GE(table.paths.size(), 11);

    QSet<QString> routed;
    for (const ServiceRoute &route : serviceRoutes())
        routed.insert(route.path);
    QSet<QString> called;
    for (const auto &[name, path] : table.paths) {
        called.insert(path);
        EXPECT_TRUE(routed.contains(path)) << name.toStdString() << " (" << path.toStdString() << ") has no route";
    }
    for (const QString &path : routed)
        EXPECT_TRUE(called.contains(path)) << path.toStdString() << " is routed but not in the client's table";

    for (const ServiceRoute &route : serviceRoutes()) {
        const RouteAnswer answer = call(route, route.method, route.keys);
        EXPECT_EQ(answer.status, 200) << route.path.toStdString();
        EXPECT_FALSE(answer.body.isEmpty()) << route.path.toStdString() << ": no JSON object";
        EXPECT_FALSE(answer.body.contains(QStringLiteral("error"))) << route.path.toStdString();
    }
}

// What the service refuses, it refuses here too: the wrong method, and a query
// or body without one of its keys.
TEST_F(LocalService, ACallWithAnotherMethodOrWithoutAKeyIsRefused)
{
    for (const ServiceRoute &route : serviceRoutes()) {
        const QByteArray other = route.method == "GET" ? "POST" : "GET";
        const RouteAnswer wrongMethod = call(route, other, route.keys);
        EXPECT_EQ(wrongMethod.status, 405) << route.path.toStdString();
        EXPECT_EQ(wrongMethod.body.value(QStringLiteral("message")).toString(),
                  QStringLiteral("The %1 method is not supported for this route.").arg(QLatin1String(other)));
        for (const QString &key : route.keys) {
            QStringList without = route.keys;
            without.removeAll(key);
            const RouteAnswer missing = call(route, route.method, without);
            EXPECT_EQ(missing.status, 422) << route.path.toStdString() << " without " << key.toStdString();
            EXPECT_EQ(missing.body.value(QStringLiteral("message")).toString(),
                      QStringLiteral("The %1 field is required.").arg(key));
        }
    }
}
