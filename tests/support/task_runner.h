#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// Runs a coroutine to its end under the event loop, with a fail-safe time limit. Never uses
// QCoro::waitFor (which does not return when the task throws). Check `finished` before anything else.
template <typename T> struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool finished = false;
    std::optional<Value> value;
    std::exception_ptr error;

    bool threw() const { return error != nullptr; }
    // The what() of the exception raised, or an empty text.
    QString errorMessage() const {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("(unknown exception)");
        }
    }
};

namespace TaskRunnerDetail {
template <typename T> struct State {
    TaskOutcome<T> outcome;
    QPointer<QEventLoop> loop;
};

template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->outcome.value = std::monostate{};
        } else {
            state->outcome.value = co_await std::move(task);
        }
    } catch (...) {
        state->outcome.error = std::current_exception();
    }
    state->outcome.finished = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace TaskRunnerDetail

template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto state = std::make_shared<TaskRunnerDetail::State<T>>();
    QEventLoop loop;
    state->loop = &loop;
    auto driver = TaskRunnerDetail::drive(std::move(task), state);
    if (!state->outcome.finished) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state->loop = nullptr;
    return state->outcome;
}

// Runs the event loop until `done()` holds or the limit passes; gives whether it held.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}
