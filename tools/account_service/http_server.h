#pragma once

#include "http_request.h"
#include "http_response.h"

#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The service's HTTP/1.1 server (Boost.Beast over Asio, on threads of its own: one io_context run by
// `Limits::threads` threads, each connection on a strand of its own). One parser reads each
// request and decides its length; the head is read first, and the body only once `admit` has accepted
// it, up to the size that `admit` gives. Limits on headers, time and connections are enforced here:
// whatever breaks them is answered (400, 408, 411, 413, 431, 503) and its connection closed.
class HttpServer {
public:
    struct Limits {
        qint64 maxHeaderBytes = 32 * 1024;
        int headerTimeoutMs = 10000;              // the whole head, from the end of the previous answer
        qint64 minBodyBytesPerSecond = 64 * 1024; // beyond a first headerTimeoutMs
        int maxConnections = 1024;
        int maxConnectionsPerAddress = 256;
        // Bodies being read or handled, over all connections: those of anyone, those of signed-in users.
        qint64 maxBodyBytesInFlight = 32 * 1024 * 1024;
        qint64 maxUploadBytesInFlight = 128 * 1024 * 1024;
        // Threads that read and write the connections (each connection on one of them at a time).
        int threads = 1;
    };
    // Whether the body of a request is read: a refusal is answered at once (the connection then closes),
    // otherwise the body is read when it is no longer than `maxBodyBytes`.
    struct Admission {
        qint64 maxBodyBytes = 0;
        bool signedIn = false; // the body counts against the budget of signed-in users
        std::optional<HttpResponse> refusal;
    };
    // Runs on the server's thread, with the request's head (no body) and its announced length.
    using Admit = std::function<Admission(const HttpRequest& head, qint64 contentLength)>;
    // Sends the answer of one request; callable once, from any thread.
    using Respond = std::function<void(HttpResponse)>;
    // Runs on the server's thread for each whole request; must hand any real work elsewhere.
    using Handle = std::function<void(HttpRequest request, Respond respond)>;

    HttpServer(Limits limits, Admit admit, Handle handle);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; connections wait in the backlog until `start`. With `sharePort`, other
    // processes of the same user may listen on the same address too (SO_REUSEPORT), and the kernel
    // spreads the new connections among them.
    bool listen(const QHostAddress& address, quint16 port, bool sharePort, QString* error);
    quint16 port() const;
    void start();
    void stop();

    struct Impl; // shared with the connections, which may outlive a stop

private:
    std::shared_ptr<Impl> m_impl;
};
