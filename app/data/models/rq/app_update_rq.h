#pragma once

#include "core/json/field_table.h"

#include <QString>
#include <QUrlQuery>

namespace velmorant {

// The update check; it travels as query parameters.
struct AppUpdateRq {
    QString type;
    QString version;

    json::Json toJson() const;
    QUrlQuery toQuery() const;
};

} // namespace velmorant
