#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The value of a task: an optional whose * and -> stop the test run, saying why, when the task gave
// none. Reading an empty std::optional is undefined, and what it reads often passes a check.
template <typename V> class TaskValue : public std::optional<V> {
public:
    using std::optional<V>::optional;

    const V& operator*() const& { return checked(); }
    V& operator*() & { return const_cast<V&>(checked()); }
    V&& operator*() && { return std::move(const_cast<V&>(checked())); }
    const V* operator->() const { return &checked(); }
    V* operator->() { return &const_cast<V&>(checked()); }

    // Why there is no value: what the task threw, or that it ran out of time.
    void setMissingReason(const QByteArray& reason) { m_missingReason = reason; }

private:
    const V& checked() const {
        if (!this->has_value())
            qFatal("The value of a task that gave none was read (%s): check the task with QVERIFY_TASK first",
                   m_missingReason.constData());
        return std::optional<V>::operator*();
    }

    QByteArray m_missingReason;
};

// What runTask gives: the value, or the exception raised, or neither when the time limit passed.
// A test that expects the task to succeed checks it with QVERIFY_TASK (`finished` alone is also true
// when the task threw); one that expects a throw checks threw() and errorMessage().
template <typename T> struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool finished = false; // ended, with a value or with an exception
    TaskValue<Value> value;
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

// Why a task that should have succeeded did not: what it threw, or that it ran out of time; empty
// when it gave its value.
template <typename T> QByteArray taskFailure(const TaskOutcome<T>& outcome) {
    if (!outcome.finished)
        return QByteArrayLiteral("the task did not finish within the limit");
    if (outcome.threw())
        return "the task threw: " + outcome.errorMessage().toUtf8();
    return {};
}

namespace TaskRunnerDetail {
template <typename T> struct State {
    TaskOutcome<T> outcome;
    QPointer<QEventLoop> loop;
};

template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->outcome.value.emplace();
        } else {
            state->outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->outcome.error = std::current_exception();
    }
    state->outcome.finished = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace TaskRunnerDetail

// Runs a coroutine to its end under the event loop, with a fail-safe time limit. Never uses
// QCoro::waitFor (which does not return when the task throws).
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
    state->outcome.value.setMissingReason(taskFailure(state->outcome));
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

namespace TaskRunnerDetail {
template <typename T>
bool verifySucceeded(const TaskOutcome<T>& outcome, const char* expression, const char* file, int line) {
    const QByteArray failure = taskFailure(outcome);
    return QTest::qVerify(failure.isEmpty(), expression, failure.constData(), file, line);
}
} // namespace TaskRunnerDetail

// True when the task gave its value; otherwise records a failure of the running test at this line,
// saying what the task threw or that it ran out of time, and gives false. For helpers that return the
// task's value and so cannot use QVERIFY_TASK.
#define TASK_SUCCEEDS(outcome) TaskRunnerDetail::verifySucceeded((outcome), #outcome, __FILE__, __LINE__)

// Fails the test at the caller's line unless the task gave its value, saying what it threw or that it
// ran out of time. Takes an outcome (`QVERIFY_TASK(saved)`) or a run (`QVERIFY_TASK(runTask(...))`).
// The way to check a task that should succeed: `finished` alone is true when it threw.
#define QVERIFY_TASK(outcome)                                                                                \
    do {                                                                                                     \
        if (!TASK_SUCCEEDS(outcome))                                                                         \
            return;                                                                                          \
    } while (false)
