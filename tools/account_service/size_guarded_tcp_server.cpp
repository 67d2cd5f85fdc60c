#include "size_guarded_tcp_server.h"

#include "http_reply.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// A refused body is read and dropped up to this size, so that the client reaches the answer;
// beyond it the connection is cut at once.
constexpr qint64 kMaxDrainBytes = qint64(1) << 30;
constexpr int kDrainTimeoutMs = 30000;

// What is known of the request in progress on one connection.
struct ConnectionWatch {
    QByteArray head;          // bytes of the request head, until its blank line
    qint64 headLength = -1;   // length of the head once complete
    qint64 contentLength = 0; // announced body length
    qint64 seen = 0;          // bytes of this request seen so far
};

qint64 announcedLength(const QByteArray& head, bool* chunked, bool* valid) {
    *chunked = false;
    *valid = true;
    qint64 length = 0;
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                *valid = false;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            *chunked = true;
        }
    }
    return length;
}

void refuse(QTcpSocket* socket, QHttpServerResponse::StatusCode status, const QString& code,
            const QString& message, qint64 drainBytes) {
    // From here on the HTTP server must not see this connection's bytes any more.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    const QByteArray answer = HttpReply::rawError(status, code, message);
    const QPointer<QTcpSocket> guarded(socket);
    const auto finish = [guarded, answer] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        guarded->write(answer);
        guarded->disconnectFromHost();
    };
    drainBytes -= socket->bytesAvailable();
    socket->readAll();
    if (drainBytes <= 0 || drainBytes > kMaxDrainBytes) {
        finish();
        return;
    }
    auto remaining = std::make_shared<qint64>(drainBytes);
    auto done = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, remaining, done, finish] {
        *remaining -= socket->bytesAvailable();
        socket->readAll();
        if (*remaining <= 0 && !*done) {
            *done = true;
            finish();
        }
    });
    QTimer::singleShot(kDrainTimeoutMs, socket, [guarded] {
        if (guarded)
            guarded->abort();
    });
}

} // namespace

SizeGuardedTcpServer::SizeGuardedTcpServer(qint64 maxRequestBytes, QObject* parent)
    : QTcpServer(parent), m_maxRequestBytes(maxRequestBytes) {}

void SizeGuardedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    auto watch = std::make_shared<ConnectionWatch>();
    const qint64 limit = m_maxRequestBytes;
    // Connected before the HTTP server's own handler, so this runs first on every read. With the
    // server's read transaction, bytesAvailable() and peek() cover exactly the bytes not yet parsed.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, watch, limit] {
        QByteArray fresh = socket->peek(socket->bytesAvailable());
        while (!fresh.isEmpty()) {
            if (watch->headLength < 0) {
                const qsizetype before = watch->head.size();
                watch->head.append(fresh);
                const qsizetype blank = watch->head.indexOf("\r\n\r\n");
                if (blank < 0) {
                    if (watch->head.size() > kMaxHeaderBytes)
                        refuse(socket, QHttpServerResponse::StatusCode::RequestHeaderFieldsTooLarge,
                               QStringLiteral("headers_too_large"),
                               QStringLiteral("En-têtes trop volumineux."), 0);
                    return;
                }
                watch->headLength = blank + 4;
                bool chunked = false;
                bool valid = true;
                watch->contentLength = announcedLength(watch->head.left(blank), &chunked, &valid);
                if (chunked || !valid) {
                    refuse(socket, QHttpServerResponse::StatusCode::LengthRequired,
                           QStringLiteral("length_required"), QStringLiteral("Longueur de requête requise."),
                           0);
                    return;
                }
                if (watch->contentLength > limit) {
                    // The rest of this request, counted from the first byte not yet read.
                    refuse(socket, QHttpServerResponse::StatusCode::PayloadTooLarge,
                           QStringLiteral("payload_too_large"), QStringLiteral("Requête trop volumineuse."),
                           watch->headLength + watch->contentLength - before);
                    return;
                }
                watch->seen = before;
            }
            // Count this request's bytes; what goes beyond its end starts the next request.
            const qint64 total = watch->headLength + watch->contentLength;
            const qint64 take = qMin<qint64>(fresh.size(), total - watch->seen);
            watch->seen += take;
            fresh.remove(0, take);
            if (watch->seen >= total) {
                *watch = ConnectionWatch();
            }
        }
    });
    addPendingConnection(socket);
}
