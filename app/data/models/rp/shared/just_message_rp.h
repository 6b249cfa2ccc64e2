#pragma once

#include "core/json/field_table.h"
#include "data/models/rp/base_model.h"

namespace velmorant {

// A reply that carries a message, or an "error" that marks it as failed.
struct JustMessageRp : BaseModel {
    // Throws json::JsonTypeError for a non-object or a message that is not text.
    static JustMessageRp fromJson(const json::Json &j);
};

// Reads "message", or, when "error" holds a value, marks the record failed
// with the error text as its message.
void readMessageOrError(BaseModel &model, const json::Json &j);

} // namespace velmorant
