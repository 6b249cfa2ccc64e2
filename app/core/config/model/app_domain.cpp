/*
 * Writes an AppDomain as an ordered JSON object: domain, piningHash, filename.
 */
#include "core/config/model/app_domain.h"

namespace velmorant {

nlohmann::ordered_json AppDomain::toJson() const
{
    return {{"domain", domain.toStdString()},
            {"piningHash", piningHash.toStdString()},
            {"filename", filename.toStdString()}};
}

} // namespace velmorant
