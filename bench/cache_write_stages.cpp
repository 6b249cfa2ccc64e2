// The stages of writing a 5,000-server dashboard to the settings cache, each
// timed alone: the record's JSON, its text, encryption, hexadecimal and the
// preferences file written. Medians of a few rounds.
//   bench_cache_write_stages [SERVERS=5000] [ROUNDS=5]
#include "file_store.h"
#include "product_session.h"

#include "core/json/write.h"
#include "core/utils/cipher.h"
#include "data/datastores/local/shared_store.h"
#include "data/models/rp/login_rp/login_rp.h"

#include <QApplication>

#include <map>

using namespace velmorant;
using namespace velmorant::bench;

// The setup below stays outside the loop and outside every timed stage, so the figures cover only
// the six stages and the whole path.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTextStream &out = figures();
    // Both arguments are read as integers and raised to at least 1. A missing argument gives the
    // default, while a non-numeric one such as "abc" reads as 0 and becomes 1.
    const int servers = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    FileStore store;
    const auto &prefs = store.prefs;

    // The second argument is servers / 80, held between 1 and 60. For example, 5000 gives 62,
    // which is held at 60, and 40 gives 0, which is raised to 1.
    json::Json reply = productDashboard(servers, std::min(60, std::max(1, servers / 80)));
    reply = json::Json{{"data", std::move(reply)}};
    const LoginRp dashboard = LoginRp::fromJson(reply);

    std::map<QString, std::vector<double>> stages;
    // Times one stage and files the milliseconds under the stage's name, one value per round. It
    // hands back the work's result, so every stage must return something; the whole-path stage
    // returns 0 for that reason.
    const auto timed = [&](const char *name, auto &&work) {
        const qint64 from = nowNs();
        auto result = work();
        stages[QString::fromLatin1(name)].push_back(static_cast<double>(nowNs() - from) / 1e6);
        return result;
    };
    for (int i = 0; i < rounds; ++i) {
        // Each stage feeds the next, so every stage runs on this round's real data. The leading
        // digits make the std::map, which is ordered by name, print the stages in pipeline order,
        // with "all setDashboard" after them.
        const json::Json tree = timed("1 toJson", [&] { return dashboard.toJson(); });
        const std::string text = timed("2 dump", [&] { return tree.dump(); });
        // The result is discarded, because this writer is timed only as an alternative to dump on
        // the same tree.
        timed("2 json::write", [&] { return json::write(tree); });
        const QString qtext = timed("3 QString::fromStdString", [&] { return QString::fromStdString(text); });
        const QByteArray utf8 = timed("3 toUtf8", [&] { return qtext.toUtf8(); });
        const QByteArray padded = timed("4 pad", [&] { return cipher::pkcs7Pad(utf8); });
        // The key and IV are built outside any timed stage, so their cost is in no figure.
        const QByteArray key = QByteArray(32, 'k');
        const QByteArray iv = QByteArray(16, 'i');
        const QByteArray encrypted = timed("4 aesCtr", [&] { return *cipher::aesCtr(key, iv, padded); });
        const QByteArray hex = timed("5 toHex", [&] { return encrypted.toHex(); });
        const QString hexText = timed("5 fromLatin1", [&] { return QString::fromLatin1(hex); });
        // An unchanged value is not written again: start each write without one.
        prefs->remove(QStringLiteral("loginRpKey"));
        timed("6 setString", [&] { return prefs->setString(QStringLiteral("loginRpKey"), hexText); });
        // The value is cleared again, so the whole path also starts from the same state as the
        // lone write.
        prefs->remove(QStringLiteral("loginRpKey"));
        timed("all setDashboard", [&] {
            SharedStore::setDashboard(dashboard);
            return 0;
        });
        // The plain text is the same every round, so its size is printed once.
        if (i == 0)
            out << "plain text " << text.size() << " bytes" << Qt::endl;
    }
    // Each line gives the stage's median over all its rounds. The negative field width left-aligns
    // the name in 28 columns, and the value has one decimal in 7 columns.
    for (const auto &[name, values] : stages)
        out << QStringLiteral("  %1 %2 ms").arg(name, -28).arg(quantile(values, 0.5), 7, 'f', 1) << Qt::endl;
    return 0;
}
