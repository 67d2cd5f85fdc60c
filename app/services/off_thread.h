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
//     const auto parse = [body] { return parsed(body); };
//     const Parsed value = co_await onWorker(std::move(parse));   // raises what `parse` raised
//     releaseOffThread(std::move(oldLibrary));         // the last copy dies on a worker
//
// `work` must not touch objects that the UI thread may change meanwhile: it gets its own copies
// (implicitly shared Qt values and ScannedDocument records cost a reference count to copy). Give it
// with std::move when what it holds should be freed on the worker.
namespace OffThreadDetail {
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
} // namespace OffThreadDetail

template <typename Work>
auto onWorker(Work work, QThreadPool* pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "give the work a result");
    using Outcome = OffThreadDetail::Outcome<Result>;
    const auto run = [work = std::move(work)]() mutable {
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

// Drops `value` on a thread of the pool: when it holds the last copy of a large container, the
// container is freed there. A value whose other copies outlive it is only released.
template <typename T> void releaseOffThread(T value) {
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable {
        const T gone = std::move(held);
        Q_UNUSED(gone);
    });
}
