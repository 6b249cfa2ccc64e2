/*
 * Reads the country table's JSON records into Country values, keeping only the name, translations
 * and the two codes. Every other known key is still checked for its kind, and its value is then
 * dropped. A wrong kind throws json::JsonTypeError, whose message names the key. The small readers
 * treat a missing key as null and accept the text "[]" or "{}" where an empty list or map is
 * allowed. Currency and time-zone lists are read through their own fromJson only to check them.
 */
#include "core/utils/country/country.h"

#include "core/json/field_table.h"

#include <QStringList>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velmorant {

using Json = nlohmann::ordered_json;

namespace {

// The reader's errors name the key, like the field-table readers do.
[[noreturn]] void refuse(const char *key, const std::string &expected, const Json &value)
{
    // For example, a text in "latlng" that is not a number gives "\"latlng\": expected a decimal
    // number, got " and then the type name.
    throw json::JsonTypeError(std::string("\"") + key + "\": expected " + expected + ", got " + json::typeName(value));
}

template <class T>
T readAs(const Json &value, const char *key)
{
    try {
        // Nested errors gain one key prefix per level, so a bad currency name ends as
        // "\"currencies\": \"name\": ...".
        return json::JsonValue<T>::read(value);
    } catch (const json::JsonTypeError &error) {
        throw json::JsonTypeError(std::string("\"") + key + "\": " + error.what());
    }
}

// A value as text, the way the table's checks compare it: a text stands for
// itself, anything else for its JSON form ("[]", "{}", "null", ...).
std::string textForm(const Json &value)
{
    // A string is returned without the quotes dump() would add, so the text "[]" compares equal to
    // an empty list's dump.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The value under `key`, or null when the key is missing (the two read alike).
const Json &valueOf(const Json &record, const char *key)
{
    // A static null is returned, so the reference stays valid after the call.
    static const Json absent;
    const auto found = record.find(key);
    return found == record.end() ? absent : *found;
}

const Json &required(const Json &record, const char *key)
{
    const Json &value = valueOf(record, key);
    // An explicit null is refused just like a missing key.
    if (value.is_null())
        refuse(key, "a value", value);
    return value;
}

template <class T>
std::optional<T> optionalOf(const Json &record, const char *key)
{
    const Json &value = valueOf(record, key);
    // A null value gives nullopt without any kind check.
    if (value.is_null())
        return std::nullopt;
    return readAs<T>(value, key);
}

// Lists whose text form "[]" reads as empty (so the text "[]" does too).
void checkTextListOrEmpty(const Json &value, const char *key)
{
    // The read only checks the kind; its result is thrown away.
    if (textForm(value) != "[]")
        readAs<std::vector<QString>>(value, key);
}

double decimal(const Json &value)
{
    bool ok = false;
    // Numbers and numeric texts both pass: the number 12.5 dumps as "12.5", and the text "12.5"
    // passes as is.
    const double number = QString::fromStdString(textForm(value)).toDouble(&ok);
    if (!ok)
        refuse("latlng", "a decimal number", value);
    return number;
}

void checkLatLng(const Json &value)
{
    if (textForm(value) == "[]")
        return;
    // Only the first two elements are checked; any extra elements are not looked at.
    if (!value.is_array() || value.size() < 2)
        refuse("latlng", "a list of two numbers", value);
    decimal(value[0]);
    decimal(value[1]);
}

std::optional<QMap<QString, QString>> translationsOf(const Json &value)
{
    // An empty map, or the text "{}", gives no map at all rather than an empty one.
    if (textForm(value) == "{}")
        return std::nullopt;
    QMap<QString, QString> names;
    for (const auto &[language, name] : readAs<std::map<std::string, QString>>(value, "translations"))
        names.insert(QString::fromStdString(language), name);
    return names;
}

int parseInteger(const QString &text)
{
    bool ok = false;
    // Base 10 with its sign: "+04" gives 4 and "-03" gives -3.
    const int number = text.toInt(&ok, 10);
    if (!ok)
        refuse("timezones", "UTC offsets", Json(text.toStdString()));
    return number;
}

} // namespace

CurrencyList CurrencyList::fromJson(const Json &list)
{
    if (!list.is_array())
        refuse("currencies", "a list of maps", list);
    CurrencyList result;
    for (const Json &entry : list) {
        if (!entry.is_object())
            refuse("currencies", "a list of maps", entry);
        try {
            // "code" and "symbol" are checked but not kept.
            optionalOf<QString>(entry, "code");
            optionalOf<QString>(entry, "symbol");
            result.currencies.push_back(Currency{optionalOf<QString>(entry, "name")});
        } catch (const json::JsonTypeError &error) {
            throw json::JsonTypeError(std::string("\"currencies\": ") + error.what());
        }
    }
    return result;
}

TimeZone TimeZone::fromJson(const QString &text)
{
    TimeZone zone;
    // Empty text leaves both parts unset and negative false.
    if (text.isEmpty())
        return zone;
    // "+04:30" splits into "+04" and "30", giving hours 4 and minutes 30; any third part is
    // ignored.
    const QStringList parts = text.split(QLatin1Char(':'));
    zone.hours = parseInteger(parts[0]);
    if (parts.size() >= 2)
        zone.minutes = parseInteger(parts[1]);
    // The sign is taken from the text, not from hours, because "-00:30" parses hours as 0 but is
    // still negative.
    zone.negative = text.startsWith(QLatin1Char('-'));
    return zone;
}

TimeZoneList TimeZoneList::fromJson(const Json &list)
{
    TimeZoneList result;
    // A missing "timezones" key arrives here as null.
    if (list.is_null())
        return result;
    for (const QString &text : readAs<std::vector<QString>>(list, "timezones"))
        result.timeZones.push_back(TimeZone::fromJson(text));
    return result;
}

Country Country::fromJosn(const Json &record)
{
    if (!record.is_object())
        refuse("country", "a map", record);
    Country country;
    // The only required key whose value is kept; it must be a text.
    country.alpha2Code = readAs<QString>(required(record, "alpha2Code"), "alpha2Code");
    country.alpha3Code = optionalOf<QString>(record, "alpha3Code");
    // These three must be present; each must be a list of texts or be "[]".
    for (const char *key : {"altSpellings", "callingCodes", "flags"})
        checkTextListOrEmpty(required(record, key), key);
    optionalOf<double>(record, "area");
    // "borders" may be missing, but if present it must be a list of texts or "[]".
    if (const Json &borders = valueOf(record, "borders"); !borders.is_null())
        checkTextListOrEmpty(borders, "borders");
    optionalOf<QString>(record, "capital");
    // "currencies" is required; "[]" skips the per-entry checks.
    if (const Json &currencies = required(record, "currencies"); textForm(currencies) != "[]")
        CurrencyList::fromJson(currencies);
    optionalOf<QString>(record, "demonym");
    optionalOf<bool>(record, "independent");
    checkLatLng(required(record, "latlng"));
    country.name = optionalOf<QString>(record, "name");
    for (const char *key : {"nativeName", "numericCode", "region"})
        optionalOf<QString>(record, key);
    // Parsed only so bad offsets throw; the result is dropped.
    TimeZoneList::fromJson(valueOf(record, "timezones"));
    // Unlike the keys above, there is no "[]" shortcut here: the value must read as a list of
    // texts.
    readAs<std::vector<QString>>(required(record, "topLevelDomain"), "topLevelDomain");
    country.translations = translationsOf(valueOf(record, "translations"));
    return country;
}

CountryList CountryList::fromJson(const Json &records)
{
    if (!records.is_array())
        refuse("countries", "a list of maps", records);
    CountryList list;
    list.countries.reserve(records.size());
    // One bad record throws and no list is returned.
    for (const Json &record : records)
        list.countries.push_back(Country::fromJosn(record));
    return list;
}

} // namespace velmorant
