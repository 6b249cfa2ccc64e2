#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <vector>

namespace velmorant {

class Box;

// One user rule for one domain: send it directly (outside the proxy) or block it.
struct DomainRule {
    QString domain;
    bool direct = false;
    bool block = false;

    // {"domain", "direct", "block"}, in this order, all three always written.
    nlohmann::ordered_json toJson() const;
    QString toStringJson() const;

    // Requires an object with "domain" as a text and "direct" and "block" as
    // booleans; throws json::JsonTypeError for any other form (a text that is
    // not JSON: nlohmann's parse error).
    static DomainRule fromJson(const nlohmann::ordered_json &json);
    static DomainRule fromStringJson(const QString &text);

    bool operator==(const DomainRule &) const = default;
};

// The rules stored in the box, in its order. An entry that does not read as a
// rule is left out with a debug line naming its key (never its text): one
// damaged entry must not cost the user every other rule.
std::vector<DomainRule> storedDomainRules(const Box &box);

} // namespace velmorant
