#pragma once

#include "core/json/field_table.h"
#include "data/models/rp/base_model.h"

#include <optional>
#include <string>

namespace velmorant {

// The update offer. `code` (of BaseModel) holds the HTTP status of the reply.
struct AppUpdateRp : BaseModel {
    std::optional<std::string> id{};
    std::optional<std::string> sellerId{};
    std::optional<std::string> storeUrl{};
    std::optional<std::string> directUrl{};
    bool isOptional = false; // only the number 1 counts as optional
    std::optional<std::string> type{};
    std::optional<std::string> version{};
    std::optional<std::string> description{};

    // Fields come from the object under "data"; a reply with "error" is failed
    // and holds nothing else.
    static AppUpdateRp fromJson(const json::Json &j);
    // Flat, without "description" and "message".
    json::Json toJson() const;
};

} // namespace velmorant
