/*
 * Builds the password change body under the service's snake_case keys, with each text converted to
 * UTF-8.
 */
#include "data/models/rq/change_password_rq.h"

namespace velmorant {

json::Json ChangePasswordRq::toJson() const
{
    json::Json body = json::Json::object();
    body["current_password"] = currentPassword.toStdString();
    body["password"] = password.toStdString();
    body["password_confirmation"] = passwordConfirmation.toStdString();
    return body;
}

} // namespace velmorant
