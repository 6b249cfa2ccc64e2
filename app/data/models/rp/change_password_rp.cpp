/*
 * Reads only the message, or the failed mark, that readMessageOrError takes from the reply.
 */
#include "data/models/rp/change_password_rp.h"

namespace velmorant {

ChangePasswordRp ChangePasswordRp::fromJson(const json::Json &j)
{
    ChangePasswordRp rp;
    readMessageOrError(rp, j);
    return rp;
}

} // namespace velmorant
