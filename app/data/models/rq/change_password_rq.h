#pragma once

#include "core/json/field_table.h"

#include <QString>

namespace velmorant {

// The password change request.
struct ChangePasswordRq {
    QString currentPassword;
    QString password;
    QString passwordConfirmation;

    json::Json toJson() const;
};

} // namespace velmorant
