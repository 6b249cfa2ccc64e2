#include "core/utils/country/country.h"

#include <QStringList>

#include <initializer_list>
#include <string>

namespace velmorant {

using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void refuse(const char *key, const char *expected)
{
    throw CountryFormatError(std::string("country record: \"") + key + "\" is not " + expected);
}

// A value as text, the way the table's checks compare it: a text stands for
// itself, anything else for its JSON form ("[]", "{}", "null", ...).
std::string textForm(const Json &value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The value under `key`, or null when the key is missing (the two read alike).
const Json &valueOf(const Json &record, const char *key)
{
    static const Json absent;
    const auto found = record.find(key);
    return found == record.end() ? absent : *found;
}

const Json &required(const Json &record, const char *key)
{
    const Json &value = valueOf(record, key);
    if (value.is_null())
        refuse(key, "present");
    return value;
}

QString toQString(const Json &text)
{
    return QString::fromStdString(text.get<std::string>());
}

std::optional<QString> textOrAbsent(const Json &value, const char *key)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        refuse(key, "a text");
    return toQString(value);
}

std::optional<QString> textOrAbsent(const Json &record, const char *key, bool isRequired)
{
    return textOrAbsent(isRequired ? required(record, key) : valueOf(record, key), key);
}

QStringList textList(const Json &value, const char *key)
{
    if (!value.is_array())
        refuse(key, "a list of texts");
    QStringList texts;
    for (const Json &item : value) {
        if (!item.is_string())
            refuse(key, "a list of texts");
        texts.append(toQString(item));
    }
    return texts;
}

// Lists whose text form "[]" reads as empty (so the text "[]" does too).
QStringList textListOrEmpty(const Json &value, const char *key)
{
    return textForm(value) == "[]" ? QStringList() : textList(value, key);
}

double decimal(const Json &value, const char *key)
{
    bool ok = false;
    const double number = QString::fromStdString(textForm(value)).toDouble(&ok);
    if (!ok)
        refuse(key, "a list of two decimal numbers");
    return number;
}

void checkLatLng(const Json &value)
{
    if (textForm(value) == "[]")
        return;
    if (!value.is_array() || value.size() < 2)
        refuse("latlng", "a list of two decimal numbers");
    decimal(value[0], "latlng");
    decimal(value[1], "latlng");
}

std::optional<QMap<QString, QString>> translationsOf(const Json &value)
{
    if (textForm(value) == "{}")
        return std::nullopt;
    if (!value.is_object())
        refuse("translations", "a map of texts");
    QMap<QString, QString> names;
    for (const auto &[language, name] : value.items()) {
        if (!name.is_string())
            refuse("translations", "a map of texts");
        names.insert(QString::fromStdString(language), toQString(name));
    }
    return names;
}

int parseInteger(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok)
        throw CountryFormatError("time zone: \"" + text.toStdString() + "\" is not a UTC offset");
    return number;
}

} // namespace

CurrencyList CurrencyList::fromJson(const Json &list)
{
    if (!list.is_array())
        refuse("currencies", "a list of maps");
    CurrencyList result;
    for (const Json &entry : list) {
        if (!entry.is_object())
            refuse("currencies", "a list of maps");
        textOrAbsent(entry, "code", false);
        textOrAbsent(entry, "symbol", false);
        result.currencies.push_back(Currency{textOrAbsent(entry, "name", false)});
    }
    return result;
}

TimeZone TimeZone::fromJson(const QString &text)
{
    TimeZone zone;
    if (text.isEmpty())
        return zone;
    const QStringList parts = text.split(QLatin1Char(':'));
    zone.hours = parseInteger(parts[0]);
    if (parts.size() >= 2)
        zone.minutes = parseInteger(parts[1]);
    zone.negative = text.startsWith(QLatin1Char('-'));
    return zone;
}

TimeZoneList TimeZoneList::fromJson(const Json &list)
{
    TimeZoneList result;
    if (list.is_null())
        return result;
    for (const QString &text : textList(list, "timezones"))
        result.timeZones.push_back(TimeZone::fromJson(text));
    return result;
}

Country Country::fromJosn(const Json &record)
{
    if (!record.is_object())
        throw CountryFormatError("country record is not a map");
    Country country;
    country.alpha2Code = textOrAbsent(record, "alpha2Code", true);
    country.alpha3Code = textOrAbsent(record, "alpha3Code", false);
    for (const char *key : {"altSpellings", "callingCodes", "flags"})
        textListOrEmpty(required(record, key), key);
    if (const Json &area = valueOf(record, "area"); !area.is_null() && !area.is_number())
        refuse("area", "a number");
    if (const Json &borders = valueOf(record, "borders"); !borders.is_null())
        textListOrEmpty(borders, "borders");
    textOrAbsent(record, "capital", false);
    if (const Json &currencies = required(record, "currencies"); textForm(currencies) != "[]")
        CurrencyList::fromJson(currencies);
    textOrAbsent(record, "demonym", false);
    if (const Json &independent = valueOf(record, "independent");
        !independent.is_null() && !independent.is_boolean())
        refuse("independent", "a boolean");
    checkLatLng(required(record, "latlng"));
    country.name = textOrAbsent(record, "name", false);
    for (const char *key : {"nativeName", "numericCode", "region"})
        textOrAbsent(record, key, false);
    TimeZoneList::fromJson(valueOf(record, "timezones"));
    textList(required(record, "topLevelDomain"), "topLevelDomain");
    country.translations = translationsOf(valueOf(record, "translations"));
    return country;
}

CountryList CountryList::fromJson(const Json &records)
{
    if (!records.is_array())
        throw CountryFormatError("country list is not a list");
    CountryList list;
    list.countries.reserve(records.size());
    for (const Json &record : records)
        list.countries.push_back(Country::fromJosn(record));
    return list;
}

} // namespace velmorant
