#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>

// One request as the HTTP layer has read it: method, target, headers, the whole body and the peer's
// address. A plain value, so that it can be handed to another thread.
class HttpRequest {
public:
    enum class Method { Unknown, Get, Head, Post, Put, Delete, Options, Patch };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpRequest() = default;
    HttpRequest(Method method, const QByteArray& target, Headers headers, QHostAddress remoteAddress);

    Method method() const { return m_method; }
    const QUrl& url() const { return m_url; }
    QUrlQuery query() const { return QUrlQuery(m_url); }
    const Headers& headers() const { return m_headers; }
    // The value of a header (names compare without case); several fields of one name are joined by ", ".
    QByteArray value(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    const QByteArray& body() const { return m_body; }
    void setBody(QByteArray body) { m_body = std::move(body); }
    const QHostAddress& remoteAddress() const { return m_remoteAddress; }

    static Method methodFromName(const QByteArray& name);
    static QByteArray methodName(Method method);

private:
    Method m_method = Method::Unknown;
    QUrl m_url;
    Headers m_headers;
    QByteArray m_body;
    QHostAddress m_remoteAddress;
};
