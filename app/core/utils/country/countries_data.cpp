/*
 * Turns the built-in record texts into one JSON array, parsing each text only the first time the
 * table is asked for.
 */
#include "core/utils/country/countries_data.h"

#include "core/utils/country/country_records.h"

namespace velmorant {

const nlohmann::ordered_json &countriesData()
{
    // A function-local static is built once; if a parse throws, it stays unbuilt and the next call
    // tries again.
    static const nlohmann::ordered_json data = [] {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const std::string_view record : countryRecordTexts())
            list.push_back(nlohmann::ordered_json::parse(record));
        return list;
    }();
    return data;
}

} // namespace velmorant
