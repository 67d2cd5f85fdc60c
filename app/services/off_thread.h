#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Work that would hold the UI thread for long (parsing a large answer, merging a large library,
// freeing one) runs on a thread of the pool instead.
//
//     auto parse = [body = std::move(body)] { return parsed(body); };
//     const Parsed value = co_await onWorker(std::move(parse));   // raises what `parse` raised
//     releaseOffThread(std::move(oldLibrary));         // the last copy dies on a worker
//
// `work` must not touch objects that the UI thread may change meanwhile: it gets its own copies
// (implicitly shared Qt values and ScannedDocument records cost a reference count to copy). It is
// moved to the worker and freed there, with what it holds: a copy left with the caller would be the
// last one when the work ends first, and a large answer would then be freed on the UI thread. So
// onWorker takes only a work that can be moved from: not an lvalue, and not a const one (std::move of
// a `const auto` lambda copies it).
namespace OffThreadDetail {
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename Work>
auto runOnWorker(Work work, QThreadPool* pool) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "give the work a result");
    using Outcome = OffThreadDetail::Outcome<Result>;
    auto run = [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<Outcome> job = QtConcurrent::run(pool, std::move(run));
    Outcome outcome = co_await job;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}
} // namespace OffThreadDetail

template <typename Work> auto onWorker(Work&& work, QThreadPool* pool = QThreadPool::globalInstance()) {
    static_assert(!std::is_lvalue_reference_v<Work> && !std::is_const_v<std::remove_reference_t<Work>>,
                  "give onWorker its work with std::move of a non-const value, so that what the work "
                  "holds is freed on the worker");
    return OffThreadDetail::runOnWorker(std::remove_cvref_t<Work>(std::move(work)), pool);
}

// Drops `value` on a thread of the pool: when it holds the last copy of a large container, the
// container is freed there. A value whose other copies outlive it is only released.
template <typename T> void releaseOffThread(T value) {
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable {
        const T gone = std::move(held);
        Q_UNUSED(gone);
    });
}
