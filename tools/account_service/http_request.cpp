/*
 * Turns the parts of a request into a value with lookups for its headers, and maps method names to
 * the enum and back. Header lookups walk the list in order of arrival, so repeated fields keep
 * that order.
 */
#include "http_request.h"

// Strict parsing leaves the URL invalid when the target is malformed; the server tests
// url().isValid() before it goes on.
HttpRequest::HttpRequest(Method method, const QByteArray& target, Headers headers, QHostAddress remoteAddress)
    : m_method(method), m_url(QUrl::fromEncoded(target, QUrl::StrictMode)), m_headers(std::move(headers)),
      m_remoteAddress(std::move(remoteAddress)) {}

QByteArray HttpRequest::value(const QByteArray& name) const {
    QByteArray joined;
    bool found = false;
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The flag, not the joined text, decides on the separator: an empty first value followed
        // by "b" gives ", b".
        if (found)
            joined += ", ";
        joined += header.second;
        found = true;
    }
    return joined;
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpRequest::Method HttpRequest::methodFromName(const QByteArray& name) {
    static const QList<QPair<QByteArray, Method>> names = {
        {"GET", Method::Get},     {"HEAD", Method::Head},     {"POST", Method::Post},
        {"PUT", Method::Put},     {"DELETE", Method::Delete}, {"OPTIONS", Method::Options},
        {"PATCH", Method::Patch},
    };
    for (const auto& entry : names) {
        // Method names compare with case, so "get" ends as Unknown.
        if (entry.first == name)
            return entry.second;
    }
    return Method::Unknown;
}

QByteArray HttpRequest::methodName(Method method) {
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Head:
        return "HEAD";
    case Method::Post:
        return "POST";
    case Method::Put:
        return "PUT";
    case Method::Delete:
        return "DELETE";
    case Method::Options:
        return "OPTIONS";
    case Method::Patch:
        return "PATCH";
    case Method::Unknown:
        break;
    }
    // Unknown has no name of its own, and "OTHER" does not lead back to a listed method.
    return "OTHER";
}
