#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;  // relative to /api/, e.g. "auth_me.php"
    QByteArray query; // without the "?"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header (case ignored), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A scripted answer: status, headers, body bytes, and the ways a server misbehaves.
struct ScriptedReply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int headDelayMs = 0;    // before the status line
    int bodyDelayMs = 0;    // between the head and the body
    qint64 truncateAt = -1; // send only this many body bytes (Content-Length announces them all), then close
    bool drop = false;      // close the connection without answering
    bool hang = false;      // never answer
    bool noContentLength = false;

    static ScriptedReply json(int status, const QByteArray& json,
                              const QByteArray& contentType = "application/json");
    static ScriptedReply raw(int status, const QByteArray& contentType, const QByteArray& body);
    static ScriptedReply empty(int status);
};

// A loopback HTTP/1.1 server for the tests: answers from per-path queues (or a handler), records every
// request with its headers and body, one connection per request.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackServer(QObject* parent = nullptr);
    ~LoopbackServer() override;

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:PORT/api
    QUrl baseUrl() const;

    // Answers the next request for `path` ("auth_me.php"); queued answers are used in order.
    void enqueue(const QByteArray& path, const ScriptedReply& reply);
    // Answers every request that no queue serves (the default answers 404).
    void setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray& path) const;
    int count(const QByteArray& path) const { return int(requests(path).size()); }
    // The first and the last request received (for `path`, when given); an empty request when there
    // is none, so that a test compares and fails instead of crashing.
    RecordedRequest firstRequest(const QByteArray& path = {}) const;
    RecordedRequest lastRequest(const QByteArray& path = {}) const;
    void clear() { m_requests.clear(); }

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void sendBody(QTcpSocket* socket, const ScriptedReply& reply);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    QHash<QByteArray, QList<ScriptedReply>> m_queues;
    std::function<ScriptedReply(const RecordedRequest&)> m_handler;
    QList<RecordedRequest> m_requests;
};
