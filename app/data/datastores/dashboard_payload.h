// What a dashboard reply may hold, and its reading over turns of the loop.
#pragma once

#include "core/json/parse.h"
#include "data/models/rp/login_rp/login_rp.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <cstddef>

namespace velmorant {

struct DashboardPayload {
    // The largest dashboard the service sends has 5,000 servers (about 6 MiB
    // of JSON, 400,000 values when every server carries a whole sing-box
    // configuration). Each bound leaves a wide margin above it; together with
    // the JSON size (AppService::dashboardJsonLimit) they keep the time and
    // memory of reading any reply small. Beyond one, a reply fails as a
    // corrupted one does.
    static constexpr std::size_t depthLimit = 64;
    static constexpr std::size_t valueLimit = 2'000'000;
    static constexpr std::size_t textLimit = std::size_t{1} << 20; // one text or key
    static constexpr std::size_t serverLimit = 25'000;
    // Its objects are records and small maps (names by language, providers):
    // an object is put together in one go when it closes.
    static constexpr std::size_t memberLimit = 10'000;
    // No list of a dashboard comes near it: a longer one is only there to
    // make its reader move millions of elements at a time as it grows.
    static constexpr std::size_t elementLimit = 100'000;
    static const json::Limits &limits();

    // The sign-in or dashboard reply's body to its record, over turns of the
    // loop. Throws PayloadError, json::JsonTypeError.
    static QCoro::Task<LoginRp> readReply(QByteArray body);
};

} // namespace velmorant
