#include "data/datastores/app_service.h"

namespace velmorant {

std::shared_ptr<HttpClient> AppService::httpClient;
std::shared_ptr<CancelToken> AppService::cancelToken = std::make_shared<CancelToken>();

} // namespace velmorant
