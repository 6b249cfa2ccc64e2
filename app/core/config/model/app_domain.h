#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace velmorant {

// One built-in API host.
struct AppDomain {
    QString domain;
    QString piningHash;
    QString filename;

    nlohmann::ordered_json toJson() const;
};

} // namespace velmorant
