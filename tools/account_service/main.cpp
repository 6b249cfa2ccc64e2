// Runs the account service stand-in for a local run:
//   velmorant-account-standin CERT.pem KEY.pem [FIXTURES_DIR]
#include "account_service/account_service_standin.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 3) {
        err << "usage: velmorant-account-standin CERT.pem KEY.pem [FIXTURES_DIR]\n";
        return 2;
    }
    velmorant::tools::AccountServiceStandin service;
    service.loadFixtures(arguments.size() > 3 ? arguments.at(3) : QStringLiteral(VELMORANT_STANDIN_FIXTURES));
    const quint16 port = service.startTls(arguments.at(1), arguments.at(2));
    if (port == 0) {
        err << "cannot listen with the given certificate and key\n";
        return 1;
    }
    QTextStream(stdout) << "listening on https://127.0.0.1:" << port << Qt::endl;
    return QCoreApplication::exec();
}
