/*
 * Holds the translation tables and the current and fallback locales in one process-wide State,
 * reached only through Localization's static methods. ensureInitialized fills the tables from the
 * asset bundle, reading each with a SAX handler that keeps only the top-level string members.
 * start and setLocale choose the current locale and keep it in step with the stored settings
 * language. tr looks in the current table, then in the fallback's, and plural, number and digits
 * shape counts and figures through a locale built from the current language code.
 */
#include "localization.h"

#include "core/config/local_storage.h"
#include "core/theme/app_fonts.h"
#include "core/utils/asset_bundle.h"
#include "data/datastores/local/shared_store.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <QMetaMethod>
#include <QRegularExpression>

#include <stdexcept>

namespace velmorant {

namespace {

struct State {
    QMap<QString, QMap<QString, QString>> tables;
    LanguageLocale current = languageEn;
    LanguageLocale fallback = languageEn;
};

State &state()
{
    static State value;
    return value;
}

// A table's texts, read straight from the parser's events: the texts at the
// top of the object, anything else skipped. Whether the text is JSON at all is
// judged as by the full parser.
class TableReader {
public:
    using Json = nlohmann::ordered_json;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t &) { return true; }
    bool binary(Json::binary_t &) { return true; }
    bool string(Json::string_t &value)
    {
        // Only strings directly under the top object are kept, under the last key seen at that
        // depth. A repeated key keeps its later text, since QMap::insert replaces, and anything
        // inside a nested object or array lies deeper and is skipped.
        if (m_depth == 1)
            m_table.insert(m_key, QString::fromStdString(value));
        return true;
    }
    bool key(Json::string_t &key)
    {
        if (m_depth == 1)
            m_key = QString::fromStdString(key);
        return true;
    }
    bool start_object(std::size_t)
    {
        // Records whether the outermost value is an object; a top-level array or scalar parses,
        // but read still refuses it.
        m_object |= m_depth == 0;
        ++m_depth;
        return true;
    }
    bool end_object() { return --m_depth >= 0; }
    bool start_array(std::size_t)
    {
        ++m_depth;
        return true;
    }
    bool end_array() { return --m_depth >= 0; }
    // Returning false stops the parse, so sax_parse reports failure and read gives nullopt; empty
    // text ends the same way.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    std::optional<QMap<QString, QString>> read(const QByteArray &text)
    {
        const bool parsed = Json::sax_parse(text.constBegin(), text.constEnd(), this);
        if (!parsed || !m_object)
            return std::nullopt;
        return std::move(m_table);
    }

private:
    QMap<QString, QString> m_table;
    QString m_key;
    int m_depth = 0;
    bool m_object = false;
};

std::optional<LanguageLocale> supported(const QString &text)
{
    // A recorded locale may carry a country part ("fa_IR", "zh-CN").
    const QString language = text.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0);
    for (const LanguageLocale &locale : Localization::supportedLocales())
        if (locale.languageCode == language)
            return locale;
    return std::nullopt;
}

} // namespace

QList<LanguageLocale> Localization::supportedLocales()
{
    return {languageFa, languageEn, languageTu, languageAr, languageZi, languageEs};
}

QCoro::Task<void> Localization::ensureInitialized()
{
    // Tables are gathered locally and stored only after all six have loaded, so a throw for a bad
    // table leaves the tables held before in place.
    QMap<QString, QMap<QString, QString>> tables;
    for (const LanguageLocale &locale : supportedLocales()) {
        const QString key =
            QLatin1String(kTablesFolder) + QStringLiteral("/") + locale.languageCode + QStringLiteral(".json");
        const QByteArray text = co_await AssetBundle::load(key);
        auto table = TableReader().read(text);
        if (!table)
            throw std::runtime_error("translation table is not a JSON object: " + key.toStdString());
        tables.insert(locale.languageCode, std::move(*table));
    }
    state().tables = tables;
}

void Localization::start(const LanguageLocale &startLocale, const LanguageLocale &fallbackLocale)
{
    state().fallback = fallbackLocale;
    state().current = startLocale;
    // Without preferences the start locale stands and nothing is written.
    if (!LocalStorageProvider::prefs)
        return;
    if (const auto recorded = LocalStorageProvider::prefs->getString(QLatin1String(kLocaleKey)))
        if (const auto locale = supported(*recorded)) {
            state().current = *locale;
            // One language: what the interface shows is what the rest reads.
            if (SharedStore::getLanguage() != locale->languageCode)
                SharedStore::setLanguage(locale->languageCode);
        }
}

LanguageLocale Localization::currentLocale()
{
    return state().current;
}

LanguageLocale Localization::fallbackLocale()
{
    return state().fallback;
}

void Localization::setLocale(const LanguageLocale &locale)
{
    // The settings language is written before toggleFonts, which reads it, and changed goes out
    // last, so listeners see the new locale, language and fonts together. Any locale is accepted
    // here; for a code with no table, tr falls back to the fallback's text or to the key.
    state().current = locale;
    if (LocalStorageProvider::prefs) {
        SharedStore::setLanguage(locale.languageCode); // completes at once: the store writes synchronously
        LocalStorageProvider::prefs->setString(QLatin1String(kLocaleKey), locale.languageCode);
    }
    AppFonts::toggleFonts(); // the families follow the stored language
    Q_EMIT notifier()->changed();
}

LocalizationNotifier *Localization::notifier()
{
    static auto *const instance = new LocalizationNotifier;
    return instance;
}

bool Localization::isRightToLeft()
{
    return state().current == languageFa || state().current == languageAr;
}

QString Localization::tr(const QString &key)
{
    // The current table is searched for this signal only when something is connected to
    // missingKey. A key found only in the fallback table still counts as missing.
    if (notifier()->followsMissingKeys() && !state().tables.value(state().current.languageCode).contains(key))
        Q_EMIT notifier()->missingKey(key);
    // When current and fallback are the same locale, the one table is simply searched twice. A key
    // found in neither is returned as it is.
    for (const LanguageLocale &locale : {state().current, state().fallback}) {
        const auto table = state().tables.constFind(locale.languageCode);
        if (table != state().tables.constEnd() && table->contains(key))
            return table->value(key);
    }
    return key;
}

QString Localization::pluralCategory(const QString &languageCode, qint64 count)
{
    // Arabic worked through: 2 gives two; 103 ends in 03 and gives few; 111 ends in 11 and gives
    // many; 100 and 102 end in 00 and 02 and give other.
    const qint64 n = count < 0 ? -count : count;
    if (languageCode == QLatin1String("ar")) {
        if (n == 0)
            return QStringLiteral("zero");
        if (n == 1)
            return QStringLiteral("one");
        if (n == 2)
            return QStringLiteral("two");
        if (n % 100 >= 3 && n % 100 <= 10)
            return QStringLiteral("few");
        if (n % 100 >= 11)
            return QStringLiteral("many");
        return QStringLiteral("other");
    }
    // Persian counts its nouns in the singular, Turkish and Chinese have no
    // plural after a number; English and Spanish have one and other.
    if (languageCode == QLatin1String("en") || languageCode == QLatin1String("es"))
        return n == 1 ? QStringLiteral("one") : QStringLiteral("other");
    return QStringLiteral("other");
}

QString Localization::plural(const QString &key, qint64 count)
{
    const QString language = state().current.languageCode;
    // Example: key "items" with count 5 in Arabic looks for "items.few", then "items.other", then
    // "items". Only the current table decides the form; tr then looks up the chosen key with the
    // fallback as well.
    const QMap<QString, QString> current = state().tables.value(language);
    const QString form = key + QLatin1Char('.') + pluralCategory(language, count);
    const QString other = key + QStringLiteral(".other");
    const QString chosen = current.contains(form) ? form : current.contains(other) ? other : key;
    return tr(chosen, {number(count)});
}

namespace {

QLocale numberLocale()
{
    const QString language = Localization::currentLocale().languageCode;
    // Every language other than fa and ar is rebuilt in Latin script while keeping its language
    // and territory, so its grouping and separators stay its own.
    QLocale locale(language);
    // Persian and Arabic write their own digits; the others the digits 0 to 9.
    if (language != QLatin1String("fa") && language != QLatin1String("ar"))
        locale = QLocale(QLocale(language).language(), QLocale::LatinScript, QLocale(language).territory());
    return locale;
}

} // namespace

QString Localization::number(qint64 value)
{
    return numberLocale().toString(value);
}

QString Localization::number(const QString &decimalText)
{
    bool ok = false;
    const QString trimmed = decimalText.trimmed();
    const double value = trimmed.toDouble(&ok);
    if (!ok)
        return decimalText;
    // As many decimals as were sent: "99.50" keeps its zero.
    const qsizetype dot = trimmed.indexOf(QLatin1Char('.'));
    // Decimals are counted after the first dot: in "99.50" the dot sits at index 2 of 5
    // characters, giving 2 decimals; "12" has no dot and gets 0.
    const int decimals = dot < 0 ? 0 : static_cast<int>(trimmed.size() - dot - 1);
    return numberLocale().toString(value, 'f', decimals);
}

QString Localization::digits(const QString &text)
{
    // A character in any of the three ten-digit ranges is moved to the same place counted from the
    // locale's zero, so Persian three (0x06F3) becomes '3' under English.
    const char16_t zero = numberLocale().zeroDigit().at(0).unicode();
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // 0-9, Arabic-Indic and Persian digits alike: a figure read from
        // elsewhere may come in any of them.
        for (const char16_t from : {u'0', char16_t(0x0660), char16_t(0x06F0)})
            if (u >= from && u <= from + 9)
                c = QChar(static_cast<char16_t>(zero + (u - from)));
    }
    return out;
}

QString Localization::tr(const QString &key, const QStringList &arguments)
{
    return fill(tr(key), arguments);
}

QString Localization::fill(const QString &text, const QStringList &arguments)
{
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A place is filled only while arguments remain. The scan moves one character at a time,
        // so "{{}" with one argument keeps the first brace and fills the pair after it.
        if (next < arguments.size() && text.at(i) == QLatin1Char('{') && i + 1 < text.size()
            && text.at(i + 1) == QLatin1Char('}')) {
            out += arguments.at(next++);
            i += 2;
        } else {
            out += text.at(i++);
        }
    }
    return out;
}

QString Localization::toUpper(const QString &text)
{
    // Only these languages have casing rules beyond Unicode's own mapping; the
    // others skip the locale library, which pulls in much of ICU.
    static const QStringList ownRules{QStringLiteral("tr"), QStringLiteral("az"), QStringLiteral("lt"),
                                      QStringLiteral("el")};
    const QString &language = state().current.languageCode;
    return ownRules.contains(language) ? QLocale(language).toUpper(text) : text.toUpper();
}

bool LocalizationNotifier::followsMissingKeys() const
{
    // The signal's meta method is looked up once and kept for every later call.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&LocalizationNotifier::missingKey);
    return isSignalConnected(signal);
}

QMap<QString, QString> Localization::table(const QString &languageCode)
{
    return state().tables.value(languageCode);
}

} // namespace velmorant
