#pragma once

#include <QString>

#include <optional>

namespace velmorant {

// The result of every account call: returned, never thrown.
struct BaseModel {
    std::optional<QString> message{};
    std::optional<int> code{}; // the HTTP status of a failure, where the call records it
    bool hasError = false;
};

} // namespace velmorant
