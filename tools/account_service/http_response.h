#pragma once

#include "http_status.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>

class HttpBodySource;

// One answer of the service: status, content type, extra headers and the whole body, or a source that
// gives the body in parts.
class HttpResponse {
public:
    using StatusCode = HttpStatus;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpResponse(StatusCode status = StatusCode::Ok);
    HttpResponse(const QByteArray& mimeType, const QByteArray& data, StatusCode status = StatusCode::Ok);

    StatusCode statusCode() const { return m_status; }
    const QByteArray& mimeType() const { return m_mimeType; }
    const QByteArray& data() const { return m_data; }
    const Headers& headers() const { return m_headers; }
    // When set, the body comes from here, in parts, instead of `data`.
    const std::shared_ptr<HttpBodySource>& source() const { return m_source; }
    void setSource(std::shared_ptr<HttpBodySource> source) { m_source = std::move(source); }
    // Replaces every earlier header of that name.
    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    // Sent no sooner than this after it was made (a throttle that slows rather than refuses); the wait
    // holds no thread.
    qint64 delayMs() const { return m_delayMs; }
    void setDelayMs(qint64 delayMs) { m_delayMs = delayMs; }

private:
    StatusCode m_status;
    QByteArray m_mimeType;
    QByteArray m_data;
    Headers m_headers;
    std::shared_ptr<HttpBodySource> m_source;
    qint64 m_delayMs = 0;
};
