#pragma once

#include "core/constant/enums.h"
#include "core/theme/app_colors.h"
#include "data/models/domain_rule.h"

#include <QList>

#include <optional>

namespace velmorant {

// The controller of language, adapter mode, domain rules and the service's colours.
class SettingsController {
public:
    std::optional<QList<DomainRule>> domainRules;
    std::optional<QList<DomainRule>> domainSearchResults;
    ReqStatus domainSearchStatus = ReqStatus::INITIAL;

    // Stores the dashboard's colours and replaces the application's theme with
    // one built from them; nothing for absent colours.
    static void changeAppTheme(const std::optional<AppColors> &colors);
};

} // namespace velmorant
