/*
 * Accepts connections on a loopback port, gathers the bytes of each socket until one whole HTTP
 * request is there, records it and sends a scripted answer. Bytes pass from onReadyRead through
 * the socket's buffer to answer, which takes a queued reply or asks the handler, and then to
 * sendBody, which closes the connection. Signals and timers drive all of it, so the event loop of
 * the server's thread must run while a client waits.
 */
#include "loopback_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

// A header sent twice gives its first value. Use hasHeader to tell an empty value from an absent
// header.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedReply ScriptedReply::json(int status, const QByteArray& json, const QByteArray& contentType) {
    return raw(status, contentType, json);
}

ScriptedReply ScriptedReply::raw(int status, const QByteArray& contentType, const QByteArray& body) {
    ScriptedReply reply;
    reply.status = status;
    // An empty type leaves the header out altogether, which is what empty() relies on.
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::empty(int status) {
    return raw(status, {}, {});
}

LoopbackServer::LoopbackServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::onNewConnection);
    m_handler = [](const RecordedRequest&) { return ScriptedReply::raw(404, "text/plain", "not found"); };
}

LoopbackServer::~LoopbackServer() {
    for (QTcpSocket* socket : m_connections.keys()) {
        // abort() can emit disconnected at once; unhooking first keeps that lambda from changing
        // m_connections during destruction.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool LoopbackServer::start() {
    // Port 0 lets the system pick a free port, so port() and baseUrl() are meaningful only after
    // this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port()));
}

void LoopbackServer::enqueue(const QByteArray& path, const ScriptedReply& reply) {
    m_queues[path].append(reply);
}

void LoopbackServer::setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler) {
    m_handler = std::move(handler);
}

QList<RecordedRequest> LoopbackServer::requests(const QByteArray& path) const {
    QList<RecordedRequest> list;
    for (const RecordedRequest& request : m_requests) {
        if (request.path == path)
            list.append(request);
    }
    return list;
}

void LoopbackServer::onNewConnection() {
    // One signal may stand for several waiting connections, so drain them all. The entry is
    // inserted before readyRead is connected because onReadyRead ignores sockets it cannot find.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // A request may arrive in any number of pieces. Each call parses the buffer again from its
    // start, and an early return simply waits for more bytes.
    it->buffer.append(socket->readAll());
    if (it->answered)
        return;
    const qsizetype headEnd = it->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = it->buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    if (question >= 0) {
        request.query = target.mid(question + 1);
        target = target.left(question);
    }
    // "GET /api/auth_me.php?x=1 HTTP/1.1" gives the path "auth_me.php" and the query "x=1". A
    // target outside /api/ keeps its leading slash.
    request.path = target.startsWith("/api/") ? target.mid(5) : target;
    qint64 length = 0;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 &&
            value.toLower().contains("chunked"))
            chunked = true;
    }
    QByteArray rest = it->buffer.mid(headEnd + 4);
    // Chunked coding takes precedence over Content-Length. For "4\r\nabcd\r\n0\r\n\r\n" the first
    // size line ends at 1, the data starts at 3, pos becomes 1 + 2 + 4 + 2 = 9, and the size 0
    // there ends the body.
    if (chunked) {
        QByteArray body;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype lineEnd = rest.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return; // wait for more
            const qint64 size = rest.mid(pos, lineEnd - pos).trimmed().toLongLong(nullptr, 16);
            if (size == 0)
                break;
            if (rest.size() < lineEnd + 2 + size + 2)
                return;
            body.append(rest.mid(lineEnd + 2, size));
            pos = lineEnd + 2 + size + 2;
        }
        request.body = body;
    } else {
        if (rest.size() < length)
            return;
        request.body = rest.left(length);
    }
    it->answered = true;
    // Recorded before the reply is chosen, so dropped and hanging requests count too.
    m_requests.append(request);
    answer(socket, request);
}

void LoopbackServer::answer(QTcpSocket* socket, const RecordedRequest& request) {
    ScriptedReply reply;
    auto queue = m_queues.find(request.path);
    // A queued reply is used once; when the queue runs out, the handler takes over.
    if (queue != m_queues.end() && !queue->isEmpty())
        reply = queue->takeFirst();
    else
        reply = m_handler(request);
    if (reply.hang)
        return;
    // The client may leave during a delay and the socket be deleted, hence the guarded pointer and
    // the copied reply.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.headDelayMs, this, [this, guard, reply] {
        if (!guard)
            return;
        if (reply.drop) {
            guard->abort();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // The full size is announced even when truncateAt cuts the body: 10 bytes cut at 4
        // announce 10 and send 4.
        if (!reply.noContentLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        guard->write(head);
        // Pushes the head out now, so that a client can see it while the body is still delayed.
        guard->flush();
        if (reply.bodyDelayMs > 0) {
            QTimer::singleShot(reply.bodyDelayMs, this, [this, guard, reply] {
                if (guard)
                    sendBody(guard, reply);
            });
        } else {
            sendBody(guard, reply);
        }
    });
}

void LoopbackServer::sendBody(QTcpSocket* socket, const ScriptedReply& reply) {
    if (reply.truncateAt >= 0) {
        socket->write(reply.body.left(reply.truncateAt));
        socket->disconnectFromHost(); // the rest never comes
        return;
    }
    socket->write(reply.body);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

RecordedRequest LoopbackServer::firstRequest(const QByteArray& path) const {
    const QList<RecordedRequest> list = path.isEmpty() ? m_requests : requests(path);
    return list.isEmpty() ? RecordedRequest() : list.first();
}

RecordedRequest LoopbackServer::lastRequest(const QByteArray& path) const {
    const QList<RecordedRequest> list = path.isEmpty() ? m_requests : requests(path);
    return list.isEmpty() ? RecordedRequest() : list.last();
}
