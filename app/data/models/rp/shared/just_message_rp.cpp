/*
 * Parses replies that carry only a message. A value under "error" takes priority over "message"
 * and marks the record failed.
 */
#include "data/models/rp/shared/just_message_rp.h"

#include "data/models/rp/login_rp/record_fields.h"

namespace velmorant {

void readMessageOrError(BaseModel &model, const json::Json &j)
{
    if (!j.is_object())
        json::throwTypeError("object", j);
    const auto text = [&j](const char *key) { return records::readOne<QString>(j, key); };
    // When error holds a value it wins, even if message is also present; message is then never
    // read.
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
