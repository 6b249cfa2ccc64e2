#pragma once

#include "core/json/field_table.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorant {

// The sign-in request.
struct LoginRq {
    QString username;
    QString password;

    // Asynchronous: the body names this machine, which has to be asked for.
    QCoro::Task<json::Json> toJson() const;
};

} // namespace velmorant
