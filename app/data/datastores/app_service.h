#pragma once

#include "core/config/http_client.h"

#include <memory>

namespace velmorant {

// Makes the account API's calls over the one account client. No per-instance
// state: the client and the shared cancel token are process-wide.
class AppService {
public:
    static std::shared_ptr<HttpClient> httpClient;
    static std::shared_ptr<CancelToken> cancelToken;
};

} // namespace velmorant
