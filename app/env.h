#pragma once

#include "core/config/model/app_domain.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace velmorant {

// The build flavour; values are told apart by their index. The build selects
// API_KESTRAN only: the indices from 4 up would speak plain http.
enum class Flavor { API_DEV = 0, API_STAGE = 1, API_KESTRAN = 2, API_KESTRAN_MIRROR = 3, API_LOCAL = 4 };

QString flavorText(Flavor flavor);

inline constexpr const char *kApiVersion = "v2.0";

// The account service's built-in hosts and the remote host file. They are
// settings with defaults: VELMORANT_API_HOSTS ("host0,host1,host2") and
// VELMORANT_REMOTE_HOST_URL override them, e.g. to point a local run at the stand-in.
class AppEnvironments {
public:
    static const std::vector<AppDomain> &BASE_URLS();
    static QUrl remoteHostFileUrl();
    // The crash-report service's project address (VELMORANT_CRASH_REPORT_ADDRESS).
    static QString crashReportAddress();
    // The about screen's support address (VELMORANT_SUPPORT_EMAIL) and the
    // product web site's host name (VELMORANT_WEBSITE_HOST).
    static QString supportEmail();
    static QString websiteHost();
};

} // namespace velmorant
