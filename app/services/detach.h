#pragma once

#include <QCoroTask>

#include <exception>
#include <utility>

// Starting a coroutine without awaiting it. A QCoro task that nobody awaits swallows its exception, so
// every call site that drops a task goes through `detach`: the task runs on, and an exception it ends
// with is caught and logged (category "plivora.tasks") with `what`, the name of the work.
//
//     connect(button, &QPushButton::clicked, this, [this] { detach(_load(), "library load"); });
namespace DetachDetail {
void logFailure(const char* what, const char* error);

template <typename T> QCoro::Task<> awaitAndLog(QCoro::Task<T> task, const char* what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        logFailure(what, error.what());
    } catch (...) {
        logFailure(what, "exception of an unknown type");
    }
}
} // namespace DetachDetail

template <typename T> void detach(QCoro::Task<T> task, const char* what) {
    QCoro::Task<> running = DetachDetail::awaitAndLog(std::move(task), what);
    Q_UNUSED(running); // it cannot fail: its exceptions end in the log
}
