#pragma once

#include <QCoroTask>

#include <optional>

// Starts `task` and stores its result in `out` when it completes, so that a test drives the
// coroutine from the event loop (QTRY_*) with a time limit instead of blocking on it.
template <typename T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}
