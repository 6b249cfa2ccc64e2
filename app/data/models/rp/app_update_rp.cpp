/*
 * Reads and writes the update offer. fromJson first lets readMessageOrError take the message or
 * mark the reply failed. It then copies the text fields of the object under "data" through a field
 * table and sets isOptional from "is_optional". toJson writes the same keys flat, with null for
 * each absent text.
 */
#include "data/models/rp/app_update_rp.h"

#include "data/models/rp/login_rp/record_fields.h"
#include "data/models/rp/shared/just_message_rp.h"

namespace velmorant {

namespace {

using json::Field;
using json::Json;
using records::text;

const std::vector<Field<AppUpdateRp>> &textFields()
{
    using A = AppUpdateRp;
    static const std::vector<Field<A>> table{
        text("id", &A::id),
        text("seller_id", &A::sellerId),
        text("store_url", &A::storeUrl),
        text("direct_url", &A::directUrl),
        text("type", &A::type),
        text("description", &A::description),
        text("version", &A::version),
    };
    return table;
}

} // namespace

AppUpdateRp AppUpdateRp::fromJson(const Json &j)
{
    AppUpdateRp rp;
    readMessageOrError(rp, j);
    if (rp.hasError)
        return rp;
    rp.description = "/n";
    const auto data = j.find("data");
    if (data == j.end() || data->is_null())
        return rp;
    try {
        // A type error from the table is rethrown with "\"data\": " in front, so the message shows
        // that the bad value sat inside the data object.
        json::readFields(rp, *data, textFields());
    } catch (const json::JsonTypeError &error) {
        throw json::JsonTypeError(std::string("\"data\": ") + error.what());
    }
    // A boolean true does not count: the service marks optional updates with 1.
    const auto optional = data->find("is_optional");
    // So 1 and 1.0 mark the update optional, while 2, the text "1" or a missing key leave it
    // false.
    rp.isOptional = optional != data->end() && optional->is_number() && optional->get<double>() == 1.0;
    return rp;
}

Json AppUpdateRp::toJson() const
{
    const auto orNull = [](const std::optional<std::string> &value) { return value ? Json(*value) : Json(); };
    Json out = Json::object();
    out["id"] = orNull(id);
    out["seller_id"] = orNull(sellerId);
    out["store_url"] = orNull(storeUrl);
    out["direct_url"] = orNull(directUrl);
    out["is_optional"] = isOptional;
    out["type"] = orNull(type);
    out["version"] = orNull(version);
    return out;
}

} // namespace velmorant
