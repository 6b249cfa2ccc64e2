// The dashboard payload after decryption: the input is the gzip stream, which
// the target wraps in base64 as the service does; what decodes goes on to the
// record readers.
#include "dashboard_records.h"

#include "data/datastores/app_service.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmorant::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray gzip(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    velmorant::json::Json dashboard;
    const bool decoded = velmorant::fuzz::ownErrorsOnly(
        [&] { dashboard = velmorant::AppService::_decompressDashboard(QString::fromLatin1(gzip.toBase64())); });
    if (decoded)
        velmorant::fuzz::dashboardRecords(dashboard);
    return 0;
}
