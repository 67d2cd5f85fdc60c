#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;

// The one way the services reach the network: one long-lived QNetworkAccessManager, time limits,
// no redirects, a cap on the size of an answer and the French errors of transport failures.
class HttpTransport {
public:
    struct Request {
        QByteArray method;
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::optional<QByteArray> body;
        // A multipart body (taken over by the transport) instead of `body`.
        QHttpMultiPart* multipart = nullptr;
        // Limit on the wait for the status and headers, counted from the start; zero for none.
        std::chrono::milliseconds headLimit{0};
        // Limit on the whole exchange, body included; zero for none.
        std::chrono::milliseconds totalLimit{0};
        // Also refused from the head when its Content-Length is above it.
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
        // When set, the body of a 2xx answer is written here as it arrives instead of being kept in
        // the answer, and `maxBodyBytes` counts the bytes written. Other answers stay in memory.
        QIODevice* sink = nullptr;
    };

    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };

    // A body that stops flowing for this long ends the exchange with a time-out, so that a server that
    // sends its head and then nothing more cannot hold a screen forever.
    static constexpr std::chrono::milliseconds kDefaultStallLimit{30000};

    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    // Headers from alternating names and values (no braced list: see jsonMembers).
    template <typename... Args> static Headers headers(Args&&... args) {
        static_assert(sizeof...(Args) % 2 == 0, "names and values come in pairs");
        Headers list;
        addHeaders(list, std::forward<Args>(args)...);
        return list;
    }

    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

    // Sends the request and reads the whole answer. Raises ServiceError when no complete answer came:
    // refused or dropped connection, unknown host, TLS failure, a time limit, an answer too large, or an
    // address that may not be used (plain http to a host other than this machine).
    QCoro::Task<Answer> send(Request request);

private:
    static void addHeaders(Headers&) {}
    template <typename Name, typename Value, typename... Rest>
    static void addHeaders(Headers& list, Name&& name, Value&& value, Rest&&... rest) {
        list.append({QByteArray(std::forward<Name>(name)), QByteArray(std::forward<Value>(value))});
        addHeaders(list, std::forward<Rest>(rest)...);
    }

    // The manager goes with deleteLater(): a transport may be freed by code that one of its replies has
    // just resumed, inside the manager's own signal.
    struct LaterDeleter {
        void operator()(QNetworkAccessManager* manager) const;
    };
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> m_manager;
    std::chrono::milliseconds m_stallLimit = kDefaultStallLimit;
};
