#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>

namespace tk {

// The end of a push or of an overlay: holds the result and resumes the one waiting coroutine.
// It is shared by the waiter and the owner, so that neither may outlive the other unsafely, and
// the waiter resumes from the event loop, never from inside the code that completed it.
struct Completion {
    std::optional<QVariant> result;
    std::coroutine_handle<> waiter;

    void complete(const QVariant& value) {
        if (result)
            return;
        result = value;
        if (auto handle = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

class CompletionAwaiter {
public:
    explicit CompletionAwaiter(std::shared_ptr<Completion> completion)
        : m_completion(std::move(completion)) {}
    bool await_ready() const noexcept { return m_completion->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_completion->waiter = handle; }
    QVariant await_resume() const { return *m_completion->result; }

private:
    std::shared_ptr<Completion> m_completion;
};

} // namespace tk
