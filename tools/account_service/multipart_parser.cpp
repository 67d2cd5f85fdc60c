/*
 * Turns the in-memory body of a form upload into a list of parts by moving one byte position from
 * boundary to boundary. A caller first takes the boundary out of the request's Content-Type value
 * with boundaryOf, then hands it to parse together with the body. Both read header parameters
 * through the same quote-aware splitter, so a semicolon inside a quoted file name does not cut the
 * name short. Parsing is all or nothing: the first malformed part ends it with a reason in
 * `error`, and the parts read so far are dropped.
 */
#include "multipart_parser.h"

#include <QList>

namespace {

// Splits "a; b=c; d=\"e;f\"" at the semicolons that are outside quotes.
QList<QByteArray> splitParameters(const QByteArray& value) {
    QList<QByteArray> items;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // Inside quotes a backslash carries the next byte with it, so an escaped quote does not
        // end the string. Both bytes stay in the item; unquote takes the backslash out later.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current.append(c).append(value.at(++i));
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            items.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    // The last item has no semicolon behind it. It is added even when empty, so the list always
    // has a first item, which parse relies on.
    items.append(current.trimmed());
    return items;
}

QByteArray unquote(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        QByteArray out;
        for (qsizetype i = 1; i + 1 < value.size(); ++i) {
            // The backslash goes only if another byte stands before the closing quote: "a\"b"
            // gives a"b, while in "a\" it is kept.
            if (value.at(i) == '\\' && i + 2 < value.size())
                ++i;
            out.append(value.at(i));
        }
        return out;
    }
    return value;
}

} // namespace

QByteArray MultipartParser::parameter(const QByteArray& headerValue, const QByteArray& name, bool* found) {
    *found = false;
    const QList<QByteArray> items = splitParameters(headerValue);
    // Item 0 is the value itself, such as form-data, so parameters start at 1. When a name is
    // repeated, the first one wins.
    for (qsizetype i = 1; i < items.size(); ++i) {
        const qsizetype equals = items.at(i).indexOf('=');
        if (equals <= 0)
            continue;
        if (items.at(i).left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            *found = true;
            return unquote(items.at(i).mid(equals + 1));
        }
    }
    return {};
}

std::optional<QByteArray> MultipartParser::boundaryOf(const QByteArray& contentType) {
    const QList<QByteArray> items = splitParameters(contentType);
    if (items.isEmpty() || items.first().compare("multipart/form-data", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    bool found = false;
    const QByteArray boundary = parameter(contentType, "boundary", &found);
    // RFC 2046: 1 to 70 characters.
    if (!found || boundary.isEmpty() || boundary.size() > 70)
        return std::nullopt;
    return boundary;
}

std::optional<QList<MultipartParser::Part>> MultipartParser::parse(const QByteArray& body,
                                                                   const QByteArray& boundary,
                                                                   const Limits& limits, QString* error) {
    const auto fail = [error](const QString& why) {
        *error = why;
        return std::nullopt;
    };
    const QByteArray dashBoundary = "--" + boundary;
    // The line break before the dashes belongs to the boundary, so it never ends up in the data of
    // a part.
    const QByteArray delimiter = "\r\n" + dashBoundary;

    // The first boundary may follow a preamble, which is ignored.
    qsizetype position;
    if (body.startsWith(dashBoundary))
        position = dashBoundary.size();
    else {
        const qsizetype first = body.indexOf(delimiter);
        if (first < 0)
            return fail(QStringLiteral("no boundary"));
        position = first + delimiter.size();
    }

    QList<Part> parts;
    for (;;) {
        // After a boundary: "--" ends the body; otherwise optional blanks and CRLF start a part.
        if (body.mid(position, 2) == "--")
            return parts;
        while (position < body.size() && (body.at(position) == ' ' || body.at(position) == '\t'))
            ++position;
        if (body.mid(position, 2) != "\r\n")
            return fail(QStringLiteral("malformed boundary line"));
        position += 2;

        // Tested only once the closing "--" is ruled out, so a body with exactly maxParts parts
        // still passes.
        if (parts.size() >= limits.maxParts)
            return fail(QStringLiteral("too many parts"));

        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0 || headersEnd - position > limits.maxHeaderBytes)
            return fail(QStringLiteral("malformed part headers"));
        const QByteArray headerBlock = body.mid(position, headersEnd - position);
        position = headersEnd + 4;

        Part part;
        bool hasDisposition = false;
        for (const QByteArray& line : headerBlock.split('\n')) {
            const QByteArray header = line.endsWith('\r') ? line.chopped(1) : line;
            if (header.isEmpty())
                continue;
            const qsizetype colon = header.indexOf(':');
            if (colon <= 0)
                return fail(QStringLiteral("malformed part header"));
            const QByteArray name = header.left(colon).trimmed();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                if (splitParameters(value).first().compare("form-data", Qt::CaseInsensitive) != 0)
                    return fail(QStringLiteral("part is not form-data"));
                bool found = false;
                part.name = QString::fromUtf8(parameter(value, "name", &found));
                if (!found || part.name.isEmpty())
                    return fail(QStringLiteral("part without a name"));
                // Each call to parameter resets `found`, so from here it speaks of the file name
                // alone. An empty filename="" still sets fileName, unlike a field that has none.
                const QByteArray fileName = parameter(value, "filename", &found);
                if (found)
                    part.fileName = QString::fromUtf8(fileName);
                hasDisposition = true;
            } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            }
        }
        if (!hasDisposition)
            return fail(QStringLiteral("part without Content-Disposition"));

        // An empty part is found too: its delimiter starts right at `position`, which gives data
        // of length 0.
        const qsizetype end = body.indexOf(delimiter, position);
        if (end < 0)
            return fail(QStringLiteral("unterminated part"));
        part.data = body.mid(position, end - position);
        parts.append(std::move(part));
        position = end + delimiter.size();
    }
}
