/*
 * Checks the translation tables against the keys the app asks for. Keys come from
 * tr(QStringLiteral("...")) literals in the app sources, from the DNS presets, from the
 * connection-testing descriptions, from a few keys passed as arguments, from placeholder
 * route-screen titles and from a listed file of screen keys. Each supported language must hold
 * English's exact key set, with non-empty, translated values and the same count of {} places.
 * Smaller tests cover fill's single pass, language-aware upper case, digit conversion, the lookup
 * fallback order and the rules for loading tables from a temporary asset root. A last test checks
 * that the asset manifest lists exactly the shipped and built assets.
 */
#include "core/plugin_port/dns_presets.h"
#include "composition/routes.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/extensions.h"

#include "data/datastores/app_service.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "ui/screens/placeholder_screens.h"

#include "support/presented.h"
#include "support/settings_store_fixture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::runTask;

namespace {

// The keys written as literals in the code's lookups: `tr(QStringLiteral("key")`.
QSet<QString> keysInSources()
{
    QSet<QString> keys;
    // Captures a key only when it is written as a string literal directly inside tr's first
    // argument; keys built at run time or held in variables are missed, which is why keysInUse
    // adds those by hand.
    const QRegularExpression lookup(QStringLiteral(R"re(\btr\(\s*QStringLiteral\("([^"]+)"\))re"));
    QDirIterator it(QStringLiteral(VELMORANT_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped without failing the test.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &match : lookup.globalMatch(text))
            keys.insert(match.captured(1));
    }
    return keys;
}

// The keys the screens, dialogs, sheets, toasts and the tray menu show.
QStringList screenKeys()
{
    QFile file(QStringLiteral(VELMORANT_SOURCE_DIR "/tests/app/core/localization/screen_keys.txt"));
    // A missing list yields no keys; the caller's check for at least 140 keys then fails.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    // One key per line, trimmed; blank lines and lines starting with '#' are skipped.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
            keys << line.trimmed();
    return keys;
}

// Every translation key the built code asks for.
QSet<QString> keysInUse(velmorant::Session &session, velmorant::ProcessRecords &records)
{
    QSet<QString> keys = keysInSources();
    // The translator given to getDns records each key it is asked for and returns the key
    // unchanged, so the presets' keys are gathered without real texts.
    getDns([&keys](const QString &key) {
        keys.insert(key);
        return key;
    });
    // Steps from -0.02 to 1.02 by 0.01, so the keys connectionTestingDesKey returns for all those
    // values, including a little past both ends of 0..1, are collected.
    for (int step = -2; step <= 102; ++step)
        keys.insert(DoubleExt::connectionTestingDesKey(step / 100.0));
    // Named as arguments: the system-library check's dialog and the refused sign-in.
    for (const char *key : {"submit", "iconvIntegrationDes", "emailOrPassInvalid"})
        keys.insert(QString::fromLatin1(key));
    // The titles of the route screens; the screens that read controllers get them.
    DependencyContainer::lazyPut<MainController>([&session, &records] {
        return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
    });
    DependencyContainer::lazyPut<NotificationController>(
        [] { return presented<NotificationController>(NotificationRepository(std::make_shared<AppService>())); });
    DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>(); });
    for (const AppRoute &route : getAppRoutes(session, records.notifier)) {
        // Each screen is built and destroyed at once; only a PlaceholderScreen with a non-empty
        // title key adds a key.
        std::unique_ptr<QWidget> screen(route.build());
        if (auto *placeholder = qobject_cast<PlaceholderScreen *>(screen.get());
            placeholder && !placeholder->titleKey().isEmpty())
            keys.insert(placeholder->titleKey());
    }
    return keys;
}

} // namespace

using TranslationKeys = velmorant::testing::SettingsStoreTest;

TEST_F(TranslationKeys, EveryKeyInUseAndEveryScreenKeyIsTranslatedInAllSixLanguages)
{
    open(); // the screens read the theme, which reads the settings
    // The tables must be loaded before Localization::table can return them.
    runTask(Localization::ensureInitialized());
    QSet<QString> used = keysInUse(session, records); // registers the controllers the screens find
    // The collection reaches the code: the dialogs' literal and the screens' titles.
    for (const char *key : {"cancel", "settingsTitle", "connectionLimited", "none", "connectionTestingDes5"})
        EXPECT_TRUE(used.contains(QString::fromLatin1(key))) << key;
    const QStringList listed = screenKeys();
    EXPECT_GE(listed.size(), 140);
    for (const QString &key : listed)
        used.insert(key);
    // English is the reference: every table must have exactly its keys, and every non-English
    // table must differ from it on each used key.
    const QMap<QString, QString> english = Localization::table(QStringLiteral("en"));
    for (const LanguageLocale &locale : Localization::supportedLocales()) {
        const QMap<QString, QString> table = Localization::table(locale.languageCode);
        SCOPED_TRACE(locale.languageCode.toStdString());
        EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()), QSet<QString>(english.keyBegin(), english.keyEnd()))
            << "the six tables hold the same keys";
        for (const QString &key : used) {
            // ASSERT ends the whole test at the first missing key, so languages after that one are
            // not checked until it is added.
            ASSERT_TRUE(table.contains(key)) << key.toStdString();
            EXPECT_FALSE(table.value(key).trimmed().isEmpty()) << key.toStdString();
            // English is skipped here because it would be compared with itself.
            if (locale.languageCode != QLatin1String("en")) {
                EXPECT_NE(table.value(key), english.value(key)) << key.toStdString() << " is not translated";
            }
            // The counts of {} must match; for example, an English text with two places needs two
            // in each language.
            EXPECT_EQ(table.value(key).count(QStringLiteral("{}")), english.value(key).count(QStringLiteral("{}")))
                << key.toStdString() << ": the same places for arguments";
        }
    }
    // The keys shown with arguments, and how many each caller passes.
    const std::pair<const char *, int> withArguments[] = {{"changeVpnMessage", 1},
                                                          {"connectionLimitedDes", 2},
                                                          {"planTabBarTitle", 1},
                                                          {"optionalUpdateDes", 2},
                                                          {"requiredUpdateDes", 2}};
    // Pins the place counts to what callers pass, so an English text that gains or loses a place
    // is caught even when every language follows it.
    for (const auto &[key, count] : withArguments)
        EXPECT_EQ(english.value(QString::fromLatin1(key)).count(QStringLiteral("{}")), count) << key;
}

TEST(TranslationTables, ArgumentsAreFilledInOnePass)
{
    // An argument that itself holds a place is not filled again.
    EXPECT_EQ(Localization::fill(QStringLiteral("{} and {}"), {QStringLiteral("{}"), QStringLiteral("x")}),
              QStringLiteral("{} and x"));
    EXPECT_EQ(Localization::fill(QStringLiteral("a{}b{}c"), {QStringLiteral("1")}), QStringLiteral("a1b{}c"))
        << "a place without an argument stays";
    // Arguments beyond the number of places are ignored.
    EXPECT_EQ(Localization::fill(QStringLiteral("{}"), {QStringLiteral("1"), QStringLiteral("2")}), QStringLiteral("1"));
    // Only the exact pair "{}" is a place: "{ }" stays as is, and in "{{}}" the inner pair is
    // filled, giving "{1}".
    EXPECT_EQ(Localization::fill(QStringLiteral("{ } {{}}"), {QStringLiteral("1")}), QStringLiteral("{ } {1}"));

    runTask(Localization::ensureInitialized());
    // start takes the current language and then the fallback. The expected text is English
    // optionalUpdateDes with its two places filled in order, and the second argument's own {} is
    // left unfilled.
    Localization::start(languageEn, languageEn);
    const QString text =
        Localization::tr(QStringLiteral("optionalUpdateDes"), {QStringLiteral("2.4.0"), QStringLiteral("{}<b>")});
    EXPECT_EQ(text, QStringLiteral("You have version 2.4.0. Version {}<b> is available."));
}

TEST(TranslationTables, UpperCaseFollowsTheLanguage)
{
    runTask(Localization::ensureInitialized());
    // Cases where upper case depends on the language: Turkish dotted and dotless i, and the German
    // sharp s becoming two letters.
    const struct {
        LanguageLocale locale;
        const char *text;
        const char *upper;
    } cases[] = {
        {languageTu, "iptal", "İPTAL"},          // dotted i keeps its dot
        {languageTu, "ılık", "ILIK"},            // dotless ı loses none
        {languageEn, "iptal", "IPTAL"},    {languageEs, "añadir", "AÑADIR"},
        {languageFa, "لغو", "لغو"},              // no letter case: unchanged
        {languageEn, "straße", "STRASSE"},
    };
    for (const auto &c : cases) {
        Localization::start(c.locale, languageEn);
        EXPECT_EQ(Localization::toUpper(QString::fromUtf8(c.text)), QString::fromUtf8(c.upper)) << c.text;
    }
    // Lookup and upper case together: the Turkish cancel text is upper-cased under the Turkish
    // rule.
    Localization::start(languageTu, languageEn);
    EXPECT_EQ(Localization::toUpper(Localization::tr(QStringLiteral("cancel"))), QStringLiteral("İPTAL"));
    // The current language is shared state that outlives the test, so it is reset to English.
    Localization::start(languageEn, languageEn);
}

TEST(TranslationTables, DigitsOfAnySystemComeOutInTheLanguages)
{
    runTask(Localization::ensureInitialized());
    // The same version written three ways, as a figure may arrive.
    const QString mixed = QString::fromUtf8("2.\u06F4.\u0660");
    const struct {
        LanguageLocale locale;
        const char *shown;
    } cases[] = {
        {languageEn, "2.4.0"},
        {languageFa, "\u06F2.\u06F4.\u06F0"},
        {languageAr, "\u0662.\u0664.\u0660"},
    };
    for (const auto &c : cases) {
        Localization::start(c.locale, languageEn);
        EXPECT_EQ(Localization::digits(mixed), QString::fromUtf8(c.shown)) << c.locale.languageCode.toStdString();
    }
    Localization::start(languageEn, languageEn);
}

TEST(TranslationTables, TextsComeFromTheCurrentLocaleElseTheFallbackElseTheKey)
{
    runTask(Localization::ensureInitialized());
    Localization::start(languageTu, languageEn);
    EXPECT_EQ(Localization::tr(QStringLiteral("cancel")), QStringLiteral("İptal"));
    EXPECT_FALSE(Localization::isRightToLeft());
    Localization::start(languageFa, languageEn);
    EXPECT_TRUE(Localization::isRightToLeft());
    // A key found in neither the current table nor the fallback comes back as the key itself.
    EXPECT_EQ(Localization::tr(QStringLiteral("noSuchKey")), QStringLiteral("noSuchKey"));
    Localization::start(languageEn, languageEn);
}

TEST(TranslationTables, ATableIsTheTextsAtTheTopOfItsObjectAnythingElseStopsTheStart)
{
    // Points the asset bundle at a temporary root and writes a one-key table for every language so
    // loading can succeed. It then checks how the Turkish table is read, and that each malformed
    // Spanish table makes ensureInitialized throw.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("assets/languages")));
    const auto writeTable = [&](const QString &code, const QByteArray &text) {
        QFile file(root.filePath(QStringLiteral("assets/languages/") + code + QStringLiteral(".json")));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    for (const LanguageLocale &locale : Localization::supportedLocales())
        ASSERT_TRUE(writeTable(locale.languageCode, "{\"k\": \"" + locale.languageCode.toUtf8() + "\"}"));
    AssetBundle::setRoot(root.path());

    // Only string members at the top level become texts: the nested object, arrays, number,
    // boolean and null are dropped. JSON escapes are decoded, and the repeated key keeps its last
    // value.
    ASSERT_TRUE(writeTable(QStringLiteral("tr"), R"({"a": "first", "nested": {"b": "no", "c": ["no"]}, "list": ["no"],
        "n": 3, "t": true, "z": null, "esc": "\"q\"\u00e9\n\u0130", "a": "last"})"));
    runTask(Localization::ensureInitialized());
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("last")},
                                          {QStringLiteral("esc"), QStringLiteral("\"q\"\u00e9\n\u0130")}};
    EXPECT_EQ(Localization::table(QStringLiteral("tr")), expected);
    // The other languages keep the single key written for them above.
    EXPECT_EQ(Localization::table(QStringLiteral("zh")),
              (QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("zh")}}));

    for (const QByteArray &text : {QByteArray(R"([{"a": "b"}])"), QByteArray(R"("text")"), QByteArray(R"({"a": )"),
                                   QByteArray(R"({"a": "b"} {})"), QByteArray(), QByteArray(R"({"a": "\u12"})")}) {
        ASSERT_TRUE(writeTable(QStringLiteral("es"), text));
        EXPECT_THROW(runTask(Localization::ensureInitialized()), std::runtime_error) << text.constData();
    }
    // Clearing the root and loading again brings back the real tables, as the Turkish cancel text
    // shows, so later tests do not see the temporary ones.
    AssetBundle::setRoot(QString());
    runTask(Localization::ensureInitialized());
    EXPECT_EQ(Localization::table(QStringLiteral("tr")).value(QStringLiteral("cancel")), QStringLiteral("İptal"));
}

// The manifest's top-level keys must equal the files under app/assets plus the built engines.
// Hidden files count, the manifest itself does not, and both lists are sorted so the manifest's
// order does not matter.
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
        // Every built engine must be executable.
        EXPECT_TRUE(engine.isExecutable()) << engine.fileName().toStdString();
        shipped << QStringLiteral("assets/macos/") + engine.fileName();
    }
    // Each required engine is checked by name, so a missing one is reported on its own and not
    // only as a difference between the two lists.
    for (const char *engine : {"xray", "sing-box", "mieru", "naive", "vpnc-script", "run"})
        EXPECT_TRUE(shipped.contains(QStringLiteral("assets/macos/") + QLatin1String(engine))) << engine;
    listed.sort();
    shipped.sort();
    EXPECT_EQ(listed, shipped) << "regenerate assets/AssetManifest.json when assets change";
}
