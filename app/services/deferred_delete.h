#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <utility>

// A shared object deleted from the event loop after its last owner lets go, not at once. For a service
// whose transport must outlive the coroutine's last resume: in QCoro 0.8 a network reply resumes the
// awaiting coroutine from inside its own signal, so the manager may not be deleted from that code.
template <typename T, typename... Args> std::shared_ptr<T> makeDeferredDeleted(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* service) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [service] { delete service; }, Qt::QueuedConnection);
    });
}
