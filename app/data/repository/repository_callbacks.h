#pragma once

#include "data/datastores/app_service.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace velmorant {

// The three callbacks of a repository call: the failure record, the loading
// signal before the request, the success record. The success record is handed
// over, not copied: a dashboard of thousands of servers takes long to copy.
using OnFailure = std::function<void(const BaseModel &)>;
using OnLoading = std::function<void()>;
template <class Reply>
using OnSuccess = std::function<void(Reply &&)>;

// Hands a finished call's record to exactly one of the two callbacks.
template <class Reply>
void deliver(ApiResult<Reply> &&result, const OnFailure &onFailure, const OnSuccess<Reply> &onSuccess)
{
    if (result.succeeded()) {
        if (onSuccess)
            onSuccess(std::get<Reply>(std::move(result.value)));
    } else if (onFailure) {
        onFailure(result.model());
    }
}

// The usual repository call: loading first, then the call, then one of the two.
template <class Reply>
QCoro::Task<void> reportCall(std::function<QCoro::Task<ApiResult<Reply>>()> call, OnFailure onFailure,
                             OnLoading onLoading, OnSuccess<Reply> onSuccess)
{
    if (onLoading)
        onLoading();
    ApiResult<Reply> result = co_await call();
    deliver(std::move(result), onFailure, onSuccess);
}

} // namespace velmorant
