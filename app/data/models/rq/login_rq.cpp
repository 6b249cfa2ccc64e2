#include "data/models/rq/login_rq.h"

#include "core/utils/common_util.h"

namespace velmorant {

QCoro::Task<json::Json> LoginRq::toJson() const
{
    // Copied first: the record may be gone once the device name arrives.
    const std::string user = username.toStdString();
    const std::string pass = password.toStdString();
    const QString deviceName = co_await getDeviceName();
    json::Json body = json::Json::object();
    body["username"] = user;
    body["password"] = pass;
    body["device_name"] = deviceName.toStdString();
    body["device_os"] = "MacOS";
    co_return body;
}

} // namespace velmorant
