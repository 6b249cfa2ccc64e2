#include "data/models/rq/app_update_rq.h"

namespace velmorant {

json::Json AppUpdateRq::toJson() const
{
    json::Json body = json::Json::object();
    body["type"] = type.toStdString();
    body["version"] = version.toStdString();
    return body;
}

QUrlQuery AppUpdateRq::toQuery() const
{
    QUrlQuery query;
    const json::Json fields = toJson();
    // QUrlQuery leaves "+" as it is, and the service reads a bare "+" as a space.
    for (const auto &entry : fields.items())
        query.addQueryItem(
            QString::fromStdString(entry.key()),
            QString::fromStdString(entry.value().get<std::string>()).replace(QLatin1Char('+'), QStringLiteral("%2B")));
    return query;
}

} // namespace velmorant
