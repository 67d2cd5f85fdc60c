/*
 * Holds an answer's fields and keeps at most one header per name, whatever its case, by dropping
 * earlier ones before it appends.
 */
#include "http_response.h"

HttpResponse::HttpResponse(StatusCode status) : m_status(status) {}

HttpResponse::HttpResponse(const QByteArray& mimeType, const QByteArray& data, StatusCode status)
    : m_status(status), m_mimeType(mimeType), m_data(data) {}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value) {
    m_headers.removeIf(
        [&name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_headers.append({name, value});
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    // An absent header and one with an empty value look the same here.
    return {};
}
