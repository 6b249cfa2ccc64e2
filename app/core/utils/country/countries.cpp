/*
 * Builds the country table once from the built-in JSON data, keeps it in a static for the process,
 * and finds a record by its three-letter code, falling back to the last record.
 */
#include "core/utils/country/countries.h"

#include "core/utils/country/countries_data.h"

namespace velmorant {

std::optional<CountryList> Countries::_countryData;

CountryList Countries::_getCountries()
{
    return CountryList::fromJson(countriesData());
}

const CountryList &Countries::countryData()
{
    // The first call parses the whole table; every later call returns the stored copy.
    if (!_countryData)
        _countryData = _getCountries();
    return *_countryData;
}

const Country &Countries::byAlpha3Code(const std::optional<QString> &code)
{
    const std::vector<Country> &countries = countryData().countries;
    if (code) {
        for (const Country &country : countries) {
            if (country.alpha3Code == *code)
                return country;
        }
    }
    // An absent code and an unmatched code both land here.
    return countries.back();
}

} // namespace velmorant
