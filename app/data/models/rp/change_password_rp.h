#pragma once

#include "data/models/rp/shared/just_message_rp.h"

namespace velmorant {

// The password change reply: a message, or an "error".
struct ChangePasswordRp : BaseModel {
    static ChangePasswordRp fromJson(const json::Json &j);
};

} // namespace velmorant
