#include "core/constant/dns_presets.h"
#include "core/localization/localization.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/extensions.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace velmorant;
using velmorant::testing::runTask;

namespace {

// Every translation key the built code asks for.
QSet<QString> keysInUse()
{
    QSet<QString> keys;
    getDns([&keys](const QString &key) {
        keys.insert(key);
        return key;
    });
    for (int step = -2; step <= 102; ++step)
        keys.insert(DoubleExt::connectionTestingDesKey(step / 100.0));
    // Named by the confirmation dialog, the system-library check and the refused sign-in.
    for (const char *key : {"cancel", "submit", "iconvIntegrationDes", "emailOrPassInvalid"})
        keys.insert(QString::fromLatin1(key));
    return keys;
}

} // namespace

TEST(TranslationTables, EveryKeyInUseIsTranslatedInAllSixLanguages)
{
    runTask(Localization::ensureInitialized());
    const QSet<QString> used = keysInUse();
    EXPECT_EQ(used.size(), 12);
    const QMap<QString, QString> english = Localization::table(QStringLiteral("en"));
    for (const LanguageLocale &locale : Localization::supportedLocales()) {
        const QMap<QString, QString> table = Localization::table(locale.languageCode);
        SCOPED_TRACE(locale.languageCode.toStdString());
        EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()), QSet<QString>(english.keyBegin(), english.keyEnd()))
            << "the six tables hold the same keys";
        for (const QString &key : used) {
            ASSERT_TRUE(table.contains(key)) << key.toStdString();
            EXPECT_FALSE(table.value(key).trimmed().isEmpty()) << key.toStdString();
            if (locale.languageCode != QLatin1String("en")) {
                EXPECT_NE(table.value(key), english.value(key)) << key.toStdString() << " is not translated";
            }
        }
    }
}

TEST(TranslationTables, TextsComeFromTheCurrentLocaleElseTheFallbackElseTheKey)
{
    runTask(Localization::ensureInitialized());
    Localization::start(languageTu, languageEn);
    EXPECT_EQ(Localization::tr(QStringLiteral("cancel")), QStringLiteral("İptal"));
    EXPECT_FALSE(Localization::isRightToLeft());
    Localization::start(languageFa, languageEn);
    EXPECT_TRUE(Localization::isRightToLeft());
    EXPECT_EQ(Localization::tr(QStringLiteral("noSuchKey")), QStringLiteral("noSuchKey"));
    Localization::start(languageEn, languageEn);
}

TEST(AssetManifest, ListsExactlyTheShippedAssets)
{
    const QString assets = QStringLiteral(VELMORANT_SOURCE_DIR "/app/assets");
    QFile file(assets + QStringLiteral("/AssetManifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto manifest = nlohmann::ordered_json::parse(file.readAll().toStdString());
    QStringList listed;
    for (const auto &entry : manifest.items())
        listed << QString::fromStdString(entry.key());

    QStringList shipped;
    QDirIterator it(assets, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString key = QStringLiteral("assets/") + QDir(assets).relativeFilePath(it.next());
        if (key != QLatin1String("assets/AssetManifest.json"))
            shipped << key;
    }
    // The engines are built, not kept in the sources: they stand in the built bundle.
    const QDir built(QStringLiteral(VELMORANT_BUILD_DIR "/lib/assets/macos"));
    for (const QFileInfo &engine : built.entryInfoList(QDir::Files | QDir::Hidden)) {
        EXPECT_TRUE(engine.isExecutable()) << engine.fileName().toStdString();
        shipped << QStringLiteral("assets/macos/") + engine.fileName();
    }
    for (const char *engine : {"xray", "sing-box", "mieru", "naive", "vpnc-script"})
        EXPECT_TRUE(shipped.contains(QStringLiteral("assets/macos/") + QLatin1String(engine))) << engine;
    listed.sort();
    shipped.sort();
    EXPECT_EQ(listed, shipped) << "regenerate assets/AssetManifest.json when assets change";
}
