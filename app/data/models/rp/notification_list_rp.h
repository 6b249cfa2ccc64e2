#pragma once

#include "core/json/field_table.h"
#include "data/models/rp/base_model.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant {

// One item of the notification list.
struct Notifications {
    std::optional<std::string> id{};
    std::optional<std::string> title{};
    std::optional<std::string> body{};
    std::optional<std::string> createdAt{};
    std::optional<bool> isRead{};

    static Notifications fromJson(const json::Json &j);
    json::Json toJson() const;
};

// The notification list; never failed by its own content.
struct NotificationListRp : BaseModel {
    std::optional<std::vector<Notifications>> notifications{};

    static NotificationListRp fromJson(const json::Json &j);
    json::Json toJson() const; // "notifications" only when present
};

} // namespace velmorant
