#pragma once

#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace velmorant {

// One currency entry of a record; only the name is kept.
struct Currency {
    std::optional<QString> name;
};

struct CurrencyList {
    std::vector<Currency> currencies;

    // A list of maps with the text-or-absent keys "code", "name" and "symbol".
    static CurrencyList fromJson(const nlohmann::ordered_json &list);
};

// A UTC offset text such as "+04:30", "-03:00" or "+04".
struct TimeZone {
    std::optional<int> hours;
    std::optional<int> minutes;
    bool negative = false;

    static TimeZone fromJson(const QString &text);
};

struct TimeZoneList {
    std::vector<TimeZone> timeZones;

    // A list of offset texts; null (absent) or empty gives no entries.
    static TimeZoneList fromJson(const nlohmann::ordered_json &list);
};

struct Country {
    std::optional<QString> name;
    // Language code -> name; never "en", "tr" or "zh" (callers use `name` for English).
    std::optional<QMap<QString, QString>> translations;
    std::optional<QString> alpha2Code;
    std::optional<QString> alpha3Code;

    // Reads one table record, checking the kind of every key it knows; throws
    // json::JsonTypeError for a missing required key or a value of the wrong kind.
    static Country fromJosn(const nlohmann::ordered_json &record);
};

struct CountryList {
    std::vector<Country> countries;

    static CountryList fromJson(const nlohmann::ordered_json &records);
};

} // namespace velmorant
