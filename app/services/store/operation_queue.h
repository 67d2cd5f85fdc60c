#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <utility>

// A first-in first-out turn for asynchronous operations: `auto turn = co_await queue.next();` waits
// until every operation queued before has released its turn (when its Turn goes out of scope). An idle
// queue gives the turn at once, without suspending.
class OperationQueue {
public:
    class Turn {
    public:
        explicit Turn(OperationQueue* queue) : m_queue(queue) {}
        Turn(Turn&& other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (m_queue)
                m_queue->release();
        }

    private:
        OperationQueue* m_queue;
    };

    struct Awaiter {
        OperationQueue* queue;
        bool await_ready() const noexcept { return !queue->m_busy; }
        void await_suspend(std::coroutine_handle<> waiting) { queue->m_waiting.push_back(waiting); }
        Turn await_resume() {
            queue->m_busy = true;
            return Turn(queue);
        }
    };

    Awaiter next() { return Awaiter{this}; }
    bool isBusy() const { return m_busy; }

private:
    void release() {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // The turn passes straight to the next waiter (the queue stays busy, so no newcomer overtakes
        // it); it resumes from the event loop rather than inside the operation that just ended.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};
