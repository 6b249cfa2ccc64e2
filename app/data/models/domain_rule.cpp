/*
 * A DomainRule travels as an object with exactly three keys: a text "domain" and the booleans
 * "direct" and "block". toJson writes them in that order, and fromJson requires all three with
 * those types. fromStringJson reads text and turns both unparsable text and a wrong shape into
 * std::invalid_argument, so a caller has one exception type to catch.
 */
#include "data/models/domain_rule.h"

#include <stdexcept>

namespace velmorant {

nlohmann::ordered_json DomainRule::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["domain"] = domain.toStdString();
    json["direct"] = direct;
    json["block"] = block;
    return json;
}

QString DomainRule::toStringJson() const
{
    return QString::fromStdString(toJson().dump());
}

DomainRule DomainRule::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("DomainRule: not an object");
    const auto domain = json.find("domain");
    const auto direct = json.find("direct");
    const auto block = json.find("block");
    if (domain == json.end() || !domain->is_string())
        throw std::invalid_argument("DomainRule: \"domain\" must be a text");
    if (direct == json.end() || !direct->is_boolean())
        throw std::invalid_argument("DomainRule: \"direct\" must be a boolean");
    if (block == json.end() || !block->is_boolean())
        throw std::invalid_argument("DomainRule: \"block\" must be a boolean");
    return DomainRule{QString::fromStdString(domain->get<std::string>()), direct->get<bool>(), block->get<bool>()};
}

DomainRule DomainRule::fromStringJson(const QString &text)
{
    // With no callback and exceptions turned off, parse gives a discarded value on bad text
    // instead of throwing, and the next line tests for it.
    const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded())
        throw std::invalid_argument("DomainRule: not JSON");
    return fromJson(json);
}

} // namespace velmorant
