/*
 * Converts a DomainRule to and from JSON text and reads every rule stored in a box. fromJson is
 * strict: each field must be present with its exact type, or a JsonTypeError prefixed with
 * "DomainRule: " is thrown. storedDomainRules skips any entry that fails and logs only its key.
 */
#include "core/config/model/domain_rule.h"

#include "core/config/box_store.h"
#include "core/json/field_table.h"
#include "core/json/parse.h"
#include "core/utils/app_print.h"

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
        json::throwTypeError("object", json);
    // A missing key reads as null, which no field accepts.
    const auto required = [&json](const char *key) -> const json::Json & {
        // A static null gives the lambda something to return by reference for an absent key, so a
        // missing field fails the type check like a wrongly typed one.
        static const json::Json missing;
        const auto found = json.find(key);
        return found == json.end() ? missing : *found;
    };
    try {
        // Braced initialization reads the fields left to right, so the first bad field decides the
        // message.
        return DomainRule{json::JsonValue<QString>::read(required("domain")),
                          json::JsonValue<bool>::read(required("direct")),
                          json::JsonValue<bool>::read(required("block"))};
    } catch (const json::JsonTypeError &error) {
        throw json::JsonTypeError(std::string("DomainRule: ") + error.what());
    }
}

DomainRule DomainRule::fromStringJson(const QString &text)
{
    // A text that is not JSON throws the parser's own error, which fromJson never sees.
    return fromJson(json::parse(text.toStdString()));
}

std::vector<DomainRule> storedDomainRules(const Box &box)
{
    std::vector<DomainRule> rules;
    for (const QString &key : box.keys()) {
        try {
            // An absent value becomes empty text, which fails to parse, so the entry is skipped
            // like any other damaged one.
            rules.push_back(DomainRule::fromStringJson(box.get(key).value_or(QString())));
        } catch (const std::exception &) {
            // The parser's text quotes the entry: the key alone names it.
            appPrint(logSettings(), QStringLiteral("domain rules: skipped the stored entry \"%1\": not a rule").arg(key));
        }
    }
    return rules;
}

} // namespace velmorant
