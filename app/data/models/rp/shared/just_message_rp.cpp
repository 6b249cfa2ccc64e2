#include "data/models/rp/shared/just_message_rp.h"

namespace velmorant {

void readMessageOrError(BaseModel &model, const json::Json &j)
{
    if (!j.is_object())
        json::throwTypeError("object", j);
    const auto text = [&j](const char *key) -> std::optional<QString> {
        const auto found = j.find(key);
        if (found == j.end() || found->is_null())
            return std::nullopt;
        try {
            return json::JsonValue<QString>::read(*found);
        } catch (const json::JsonTypeError &error) {
            throw json::JsonTypeError("\"" + std::string(key) + "\": " + error.what());
        }
    };
    if (const auto error = text("error")) {
        model.hasError = true;
        model.message = error;
    } else {
        model.hasError = false;
        model.message = text("message");
    }
}

JustMessageRp JustMessageRp::fromJson(const json::Json &j)
{
    JustMessageRp rp;
    readMessageOrError(rp, j);
    return rp;
}

} // namespace velmorant
