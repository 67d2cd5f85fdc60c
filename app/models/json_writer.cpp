/*
 * Writes JSON as compact UTF-8 by appending to one buffer that is passed down through nested
 * values. The public entry points start an empty buffer, and appendValue calls itself for lists
 * and objects. In embedded mode the output is meant to sit inside another JSON string, so quotes
 * and backslashes are escaped a second time. Numbers that JsonText kept as marked strings come out
 * as plain numbers again, which closes the round trip.
 */
#include "models/json_writer.h"

#include "models/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the escape of an ASCII control character, quote or backslash; returns the bytes written.
inline int writeEscape(char* p, char16_t c) {
    // The longest escape takes six bytes, so the caller must provide that much room at p.
    p[0] = '\\';
    switch (c) {
    case '"':
        p[1] = '"';
        return 2;
    case '\\':
        p[1] = '\\';
        return 2;
    case '\b':
        p[1] = 'b';
        return 2;
    case '\f':
        p[1] = 'f';
        return 2;
    case '\n':
        p[1] = 'n';
        return 2;
    case '\r':
        p[1] = 'r';
        return 2;
    case '\t':
        p[1] = 't';
        return 2;
    default:
        p[1] = 'u';
        p[2] = kHex[(c >> 12) & 0xF];
        p[3] = kHex[(c >> 8) & 0xF];
        p[4] = kHex[(c >> 4) & 0xF];
        p[5] = kHex[c & 0xF];
        return 6;
    }
}

// Bytes and characters from 0x80 up pass, so this works on UTF-8 bytes as well as on UTF-16 units.
inline bool needsEscape(unsigned c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// The escape of `c`, escaped once more when `embedded`; returns the bytes written (at most 7).
inline int writeEscapeAt(char* p, char16_t c, bool embedded) {
    if (!embedded)
        return writeEscape(p, c);
    char plain[6];
    const int n = writeEscape(plain, c);
    int w = 0;
    for (int i = 0; i < n; ++i) {
        if (plain[i] == '\\' || plain[i] == '"')
            p[w++] = '\\';
        p[w++] = plain[i];
    }
    return w;
}

} // namespace

QByteArray JsonWriter::object(const JsonMembers& members) {
    QByteArray out;
    appendMembers(out, members);
    return out;
}

QByteArray JsonWriter::value(const QJsonValue& value) {
    QByteArray out;
    appendValue(out, value);
    return out;
}

void JsonWriter::appendMembers(QByteArray& out, const JsonMembers& members) {
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        appendString(out, key);
        out.append(':');
        appendValue(out, value);
    }
    out.append('}');
}

// Only strings and keys depend on embedded: brackets, commas, colons, literals and numbers contain
// no quote or backslash, so they are appended as they are.
void JsonWriter::appendValue(QByteArray& out, const QJsonValue& value, bool embedded) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        // Qt keeps integers apart from other numbers; the variant tells which one this is.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            out.append(QByteArray::number(value.toInteger()));
        else
            appendNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        // A number kept as its text (JsonText::parse) is written as that number.
        if (const std::optional<QString> lexeme = JsonText::numberLexeme(value))
            out.append(lexeme->toLatin1());
        else
            appendString(out, value.toString(), embedded);
        break;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            appendValue(out, element, embedded);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out.append('{');
        bool first = true;
        // QJsonObject iterates in key order, so the order of insertion is lost here; appendMembers
        // follows the order of its own list.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, it.key(), embedded);
            out.append(':');
            appendValue(out, it.value(), embedded);
        }
        out.append('}');
        break;
    }
    }
}

void JsonWriter::appendNumber(QByteArray& out, double number) {
    if (!std::isfinite(number)) {
        out.append("null"); // JSON has no infinities
        return;
    }
    // The shortest text that still reads back as the same double, so 0.1 is not written with a
    // tail of digits.
    QByteArray text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf('e');
    if (e < 0) {
        // Keeps the number recognisable as a non-integer: 2 is written 2.0.
        if (!text.contains('.'))
            text.append(".0");
    } else {
        // 1e-07 is written 1e-7, as the shortest text has it.
        qsizetype digits = e + 1;
        if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
            ++digits;
        // Stops before the last digit so that the exponent never becomes empty.
        while (digits + 1 < text.size() && text[digits] == '0')
            text.remove(digits, 1);
    }
    out.append(text);
}

// Takes a zero-terminated piece of ready-made JSON: when embedded, {"a": is written {\"a\":.
void JsonWriter::appendSyntax(QByteArray& out, const char* syntax, bool embedded) {
    if (!embedded) {
        out.append(syntax);
        return;
    }
    for (const char* c = syntax; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out.append('\\');
        out.append(*c);
    }
}

void JsonWriter::appendString(QByteArray& out, QStringView text, bool embedded) {
    // Written straight into the buffer: this runs over every stored record when the library is saved.
    const qsizetype start = out.size();
    if (out.capacity() < start + 4 + text.size() * 7)
        out.reserve(qMax(out.capacity() * 2, start + 4 + text.size() * 7));
    // Sized for the worst case, since the loop writes through a raw pointer without checks: seven
    // bytes per UTF-16 unit, plus four for two escaped quotes. "abc" gets 25 bytes and uses 5. The
    // reserve above at least doubles the capacity, so repeated appends seldom reallocate.
    out.resize(start + 4 + text.size() * 7);
    // Taken after the resize, which may move the buffer.
    char* const base = out.data();
    char* p = base + start;
    if (embedded)
        *p++ = '\\';
    *p++ = '"';
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        const char16_t c = *s++;
        if (c < 0x80) {
            if (needsEscape(c))
                p += writeEscapeAt(p, c, embedded);
            else
                *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && s < end && QChar::isLowSurrogate(*s)) {
            // Two units make one character of four bytes: D83D DE00 is U+1F600, written F0 9F 98
            // 80. The second unit is consumed here, so it is not seen again as a lone surrogate.
            const char32_t u = QChar::surrogateToUcs4(c, *s++);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            p += writeEscapeAt(p, c, embedded); // a lone surrogate has no UTF-8 form
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    if (embedded)
        *p++ = '\\';
    *p++ = '"';
    // Cuts the unused reserve; without this the leftover bytes would become part of the JSON.
    out.resize(p - base);
}

// The input must already be UTF-8: bytes from 0x80 up are copied unchecked. The result is never
// embedded.
void JsonWriter::appendUtf8String(QByteArray& out, QByteArrayView utf8) {
    out.append('"');
    const char* s = utf8.data();
    const char* const end = s + utf8.size();
    while (s < end) {
        // Copy the longest run that needs no escape in one go.
        const char* run = s;
        while (run < end && !needsEscape(static_cast<unsigned char>(*run)))
            ++run;
        out.append(s, run - s);
        if (run == end)
            break;
        char escape[6];
        // The escape is written before append reads the array, because arguments are evaluated
        // before the call.
        out.append(escape, writeEscape(escape, static_cast<unsigned char>(*run)));
        s = run + 1;
    }
    out.append('"');
}
