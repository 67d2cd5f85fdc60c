#include "services/net/http_transport.h"

#include "services/off_thread.h"
#include "services/service_error.h"
#include "services/settings.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSharedPointer>
#include <QTimer>

#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcNet, "plivora.net", QtCriticalMsg)

namespace {

// What the network thread reads ahead of the UI thread: a long answer comes a piece at a time, so that
// the UI thread never takes in megabytes at once.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// A body in pieces above this size is joined on a worker.
constexpr qint64 kJoinOffThreadBytes = 256 * 1024;

// Replies die later: in QCoro 0.8 the awaiting code resumes inside finished().
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Transport errors (no complete HTTP answer), as opposed to the error codes that Qt sets for HTTP
// statuses, which the services read from the status itself.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    // A 407 answer arrives as the proxy error, but without a proxy it is the server's status like any other.
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

ServiceError transportError(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    using K = ServiceError::Kind;
    switch (error) {
    case E::ConnectionRefusedError:
        return {K::Network, QStringLiteral("Connexion refusée")};
    case E::HostNotFoundError:
        return {K::Network, QStringLiteral("Serveur introuvable")};
    case E::TimeoutError:
    case E::OperationCanceledError:
        return ServiceError::timeout();
    case E::RemoteHostClosedError:
    case E::ProtocolFailure:
        return {K::Network, QStringLiteral("Connexion interrompue par le serveur")};
    case E::SslHandshakeFailedError:
    case E::InsecureRedirectError:
        return {K::Network, QStringLiteral("Connexion sécurisée impossible")};
    default:
        return {K::Network, QStringLiteral("Erreur réseau")};
    }
}

} // namespace

void HttpTransport::LaterDeleter::operator()(QNetworkAccessManager* manager) const {
    manager->deleteLater();
}

HttpTransport::HttpTransport() : m_manager(new QNetworkAccessManager) {
    // Redirects are not followed: the token headers must never reach another host.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpTransport::~HttpTransport() = default;

QCoro::Task<HttpTransport::Answer> HttpTransport::send(Request request) {
    std::unique_ptr<QHttpMultiPart> multipart(request.multipart);
    if (!Settings::isAllowedUrl(request.url))
        throw ServiceError(ServiceError::Kind::Config, QStringLiteral("Adresse du service non sécurisée"));

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(int(m_stallLimit.count()));
    // No cookies: a request carries only the headers that its operation sets, and a Set-Cookie
    // answer is never kept.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // A body kept in memory whose length is announced (and within the cap) is written by the network
    // thread straight into one buffer of that length, which the UI thread never reads from: it is
    // copied out on a worker once the answer is complete.
    if (!request.sink)
        networkRequest.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute,
                                    int(std::min<qint64>(request.maxBodyBytes, INT_MAX)));

    QNetworkReply* raw = nullptr;
    if (multipart) {
        raw = m_manager->sendCustomRequest(networkRequest, request.method, multipart.get());
        multipart.release()->setParent(raw);
    } else if (request.method == "GET" && !request.body) {
        raw = m_manager->get(networkRequest);
    } else if (request.method == "POST") {
        raw = m_manager->post(networkRequest, request.body.value_or(QByteArray()));
    } else {
        raw =
            m_manager->sendCustomRequest(networkRequest, request.method, request.body.value_or(QByteArray()));
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    raw->setReadBufferSize(kReadBufferBytes);

    bool timedOut = false;
    bool tooLarge = false;
    bool sinkFailed = false;
    qint64 sunk = 0;
    // A body kept in memory without an announced length (else see the download buffer above) stays in
    // the pieces that the network thread read until it has all come:
    // the UI thread does not copy it into one growing body as it arrives (50 MB of pages to fault in
    // cost it about 100 ms, far more on a busy machine); the pieces are joined on a worker.
    QByteArrayList pieces;
    qint64 kept = 0;
    // A chunk of the body: to the sink for a 2xx answer that has one, else to memory; false to stop.
    auto take = [&](const QByteArray& chunk) {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (request.sink && status >= 200 && status <= 299) {
            if (request.sink->write(chunk) != chunk.size()) {
                sinkFailed = true;
                return false;
            }
            sunk += chunk.size();
            if (sunk > request.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            return true;
        }
        pieces.append(chunk);
        kept += chunk.size();
        if (kept > request.maxBodyBytes) {
            tooLarge = true;
            pieces.clear();
            return false;
        }
        return true;
    };
    // What has arrived, as the network thread's pieces: a read of exactly the piece buffered takes it
    // without a copy (pieces that Qt hands over together, when the UI thread lagged, are copied once).
    auto arrived = [raw] {
        QByteArrayList chunks;
        for (qint64 available = raw->bytesAvailable(); available > 0; available = raw->bytesAvailable()) {
            QByteArray chunk = raw->read(available);
            if (chunk.isEmpty())
                break;
            chunks.append(std::move(chunk));
        }
        return chunks;
    };
    QTimer headTimer;
    QTimer totalTimer;
    headTimer.setSingleShot(true);
    totalTimer.setSingleShot(true);
    // Aborts run from the event loop: the abort resumes this coroutine, which may end and take the
    // timers with it, so it must not run inside a timer's own signal.
    auto abortLater = [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); };
    QObject::connect(&headTimer, &QTimer::timeout, raw, [&, abortLater] {
        timedOut = true;
        abortLater();
    });
    QObject::connect(&totalTimer, &QTimer::timeout, raw, [&, abortLater] {
        timedOut = true;
        abortLater();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &headTimer, [&, abortLater] {
        headTimer.stop();
        // A body announced above the cap is refused from the head, before any of it is read.
        bool known = false;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > request.maxBodyBytes && !tooLarge) {
            tooLarge = true;
            pieces.clear();
            abortLater();
        }
    });
    auto inDownloadBuffer = [raw] {
        return raw->attribute(QNetworkRequest::DownloadBufferAttribute).isValid();
    };
    QObject::connect(raw, &QNetworkReply::readyRead, &headTimer, [&] {
        headTimer.stop();
        if (!request.sink && inDownloadBuffer())
            return; // it stays in the network thread's buffer until the end
        const QByteArrayList chunks = arrived();
        for (const QByteArray& chunk : chunks) {
            if (tooLarge || sinkFailed)
                return;
            if (!take(chunk)) {
                abortLater();
                return;
            }
        }
    });
    if (request.headLimit.count() > 0)
        headTimer.start(request.headLimit);
    if (request.totalLimit.count() > 0)
        totalTimer.start(request.totalLimit);

    if (!raw->isFinished())
        co_await raw;
    headTimer.stop();
    totalTimer.stop();
    QObject::disconnect(raw, nullptr, &headTimer, nullptr);

    if (sinkFailed)
        throw ServiceError(ServiceError::Kind::File, QStringLiteral("Écriture du fichier impossible"));
    if (tooLarge)
        throw ServiceError(ServiceError::Kind::BadResponse,
                           QStringLiteral("Réponse du serveur trop volumineuse"));
    if (timedOut)
        throw ServiceError::timeout();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isHttpStatusError(raw->error())) {
        qCDebug(lcNet) << "transport failure" << raw->error();
        throw transportError(raw->error());
    }
    if (!request.sink && inDownloadBuffer()) {
        // The whole body, at most its announced length (checked against the cap from the head).
        auto buffer = raw->attribute(QNetworkRequest::DownloadBufferAttribute).value<QSharedPointer<char>>();
        const qint64 size = raw->bytesAvailable();
        Answer answer;
        answer.status = status.toInt();
        answer.contentType = raw->rawHeader("Content-Type");
        if (size < kJoinOffThreadBytes) {
            answer.body = QByteArray(buffer.data(), size);
        } else {
            auto copy = [buffer, size] { return QByteArray(buffer.data(), size); };
            answer.body = co_await onWorker(std::move(copy));
            // The buffer is freed on a worker too: the reply's hold on it goes first (here, past the
            // worker, the reply is no longer in its finished() and may be deleted at once).
            delete reply.release();
            releaseOffThread(std::move(buffer));
        }
        co_return answer;
    }
    for (const QByteArray& rest : arrived())
        if (!take(rest))
            break;
    if (sinkFailed)
        throw ServiceError(ServiceError::Kind::File, QStringLiteral("Écriture du fichier impossible"));
    if (tooLarge)
        throw ServiceError(ServiceError::Kind::BadResponse,
                           QStringLiteral("Réponse du serveur trop volumineuse"));

    Answer answer;
    answer.status = status.toInt();
    answer.contentType = raw->rawHeader("Content-Type");
    if (pieces.size() == 1) {
        answer.body = pieces.takeFirst();
    } else if (kept < kJoinOffThreadBytes) {
        answer.body = pieces.join();
    } else {
        // The pieces are joined, and freed, on a worker.
        auto join = [pieces = std::move(pieces)]() mutable {
            const QByteArrayList gone = std::move(pieces);
            return gone.join();
        };
        answer.body = co_await onWorker(std::move(join));
    }
    co_return answer;
}
