// Runs the account service stand-in for a local run:
//   velmorant-account-standin CERT.pem KEY.pem [FIXTURES_DIR]
// It answers every call of the account API as the service takes it, from the
// fixture folder (the dashboard in the service's encrypted envelope, under the
// keys of $VELMORANT_KEY_MATERIAL or the development key material), and prints
// one line for every request it receives.
#include "account_service/account_service_standin.h"
#include "account_service/local_service.h"
#include "key_material/key_material.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTextStream>

namespace {

using velmorant::tools::AccountServiceStandin;

// The request's body as printed: a password never shows.
QString shownBody(const QByteArray &body)
{
    auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded())
        return body.isEmpty() ? QString() : QStringLiteral("(%1 bytes)").arg(body.size());
    if (json.is_object())
        for (auto &[key, value] : json.items())
            if (QString::fromStdString(key).contains(QLatin1String("password"), Qt::CaseInsensitive))
                value = "***";
    return QString::fromStdString(json.dump());
}

QByteArray keyFromMaterial(const char *name)
{
    const QByteArray named = qgetenv("VELMORANT_KEY_MATERIAL");
    const std::string path = named.isEmpty() ? std::string(VELMORANT_DEFAULT_KEY_MATERIAL) : named.toStdString();
    const auto key = velmorant::tools::unwrappedKey(path, name);
    return key ? QByteArray::fromStdString(*key) : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (arguments.size() < 3) {
        err << "usage: velmorant-account-standin CERT.pem KEY.pem [FIXTURES_DIR]\n";
        return 2;
    }
    AccountServiceStandin service;
    const quint16 port = service.startTls(arguments.at(1), arguments.at(2));
    if (port == 0) {
        err << "cannot listen with the given certificate and key\n";
        return 1;
    }
    const QString fixtures = arguments.size() > 3 ? arguments.at(3) : QStringLiteral(VELMORANT_STANDIN_FIXTURES);
    // The dashboard's pictures come from here too.
    const QByteArray origin = "https://localhost:" + QByteArray::number(port);
    if (!velmorant::tools::serveLikeTheService(service, fixtures, keyFromMaterial("ENCRYPT_KEY"),
                                               keyFromMaterial("ENCRYPT_KEY_IV"), origin)) {
        err << "cannot read the settings key pair from the key material\n";
        return 1;
    }
    QObject::connect(&service, &AccountServiceStandin::requestRecorded, &service, [&service, &out] {
        const AccountServiceStandin::Request &request = service.requests().back();
        out << request.method << ' ' << request.path << (request.query.isEmpty() ? QString() : u'?' + request.query)
            << ' ' << shownBody(request.body) << Qt::endl;
    });
    // A plain web page beside it: what the engines' delay test fetches through a
    // local far end (./run.sh names it to the xray stand-in).
    AccountServiceStandin probe;
    probe.setReply(QStringLiteral("/probe"), {200, "ok", "text/plain"});
    const quint16 probePort = probe.startPlain();
    out << "listening on https://127.0.0.1:" << port << Qt::endl;
    if (probePort != 0)
        out << "probe on http://127.0.0.1:" << probePort << "/probe" << Qt::endl;
    return QCoreApplication::exec();
}
