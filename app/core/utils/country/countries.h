#pragma once

#include "core/utils/country/country.h"

#include <QString>

#include <optional>

namespace velmorant {

class Countries {
public:
    // The first record whose three-letter code equals `code` exactly (case and
    // spaces count); the catch-all "Other" (last record) when none does or the
    // code is absent. The record is shared and lives for the whole process.
    static const Country &byAlpha3Code(const std::optional<QString> &code);

private:
    static CountryList _getCountries();
    static const CountryList &countryData();

    static std::optional<CountryList> _countryData;
};

} // namespace velmorant
