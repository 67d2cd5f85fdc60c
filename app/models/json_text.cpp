/*
 * Reads JSON without losing the written form of numbers that Qt would change, and gives values
 * their text form. Before Qt parses the document, parse wraps such numbers in marked strings;
 * numberLexeme later recognises the mark, and both the text and numeric readers go through it. A
 * value from parse that is a string may therefore stand for a number, so code that needs to tell
 * them apart must ask numberLexeme first.
 */
#include "models/json_text.h"

#include "models/json_writer.h"

#include <QRegularExpression>
#include <QVariant>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace JsonText {

namespace {

// The mark of a number kept as its text: two private-use characters, then the JSON number.
constexpr char16_t kMark[] = u"\uE000\uE001";
// The UTF-8 bytes of kMark. Change both together: parse writes this one and numberLexeme looks for
// the other.
constexpr char kMarkUtf8[] = "\xEE\x80\x80\xEE\x80\x81";

bool isNumberText(QStringView text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$)"));
    return pattern.match(text).hasMatch();
}

// True when Qt's reader would not keep this number lexeme's text form.
bool loses(const char* begin, qsizetype length) {
    bool fraction = false;
    for (qsizetype i = 0; i < length; ++i)
        fraction = fraction || begin[i] == '.' || begin[i] == 'e' || begin[i] == 'E';
    const std::string lexeme(begin, size_t(length));
    if (fraction) {
        const double value = std::strtod(lexeme.c_str(), nullptr);
        // 2.0 is whole and would come back as the integer 2, so it is marked; 2.5 is not. A number
        // too large for a double, such as 1e400, is left to Qt.
        return std::isfinite(value) && value == std::trunc(value);
    }
    bool ok = false;
    // An integer beyond 64 bits, such as 9223372036854775808, would turn into a double and lose
    // digits.
    QByteArray(begin, length).toLongLong(&ok);
    return !ok;
}

} // namespace

QJsonDocument parse(const QByteArray& json, QJsonParseError* error) {
    QByteArray marked;
    qsizetype copied = 0;
    const char* data = json.constData();
    const qsizetype size = json.size();
    for (qsizetype i = 0; i < size;) {
        const char c = data[i];
        // Digits inside strings and keys must stay untouched, so the scan jumps over the whole
        // string.
        if (c == '"') {
            // A string, to its closing quote (escapes skipped).
            for (++i; i < size && data[i] != '"'; ++i)
                if (data[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && (std::isdigit(static_cast<unsigned char>(data[end])) || data[end] == '.' ||
                              data[end] == 'e' || data[end] == 'E' || data[end] == '+' || data[end] == '-'))
            ++end;
        if (loses(data + i, end - i)) {
            // Copies the untouched bytes since the last wrapped number, then the number in quotes:
            // [1,2.0] becomes [1,"2.0"] with the mark before the 2.
            marked.append(data + copied, i - copied);
            marked.append('"').append(kMarkUtf8).append(data + i, end - i).append('"');
            copied = end;
        }
        i = end;
    }
    // Wrapping a number sets copied to its end, which is at least 1, so 0 means that nothing was
    // wrapped and the input can be parsed without a copy.
    if (copied == 0)
        return QJsonDocument::fromJson(json, error);
    marked.append(data + copied, size - copied);
    return QJsonDocument::fromJson(marked, error);
}

std::optional<QString> numberLexeme(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QStringView mark(kMark);
    // The rest must also be a JSON number; a string that merely starts with the mark stays a
    // string.
    if (!text.startsWith(mark) || !isNumberText(QStringView(text).mid(mark.size())))
        return std::nullopt;
    return text.mid(mark.size());
}

// An ordinary string such as "12" gives nothing; a marked number is converted to the nearest
// double.
std::optional<double> number(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    if (const std::optional<QString> lexeme = numberLexeme(value))
        return lexeme->toDouble();
    return std::nullopt;
}

std::optional<QString> of(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        if (const std::optional<QString> lexeme = numberLexeme(value)) {
            // An integer as its digits; any other number as its shortest decimal text with a point.
            if (!lexeme->contains(QLatin1Char('.')) && !lexeme->contains(QLatin1Char('e')) &&
                !lexeme->contains(QLatin1Char('E')))
                return *lexeme;
            // The number is formatted afresh, so 2.00 gives "2.0".
            QByteArray text;
            JsonWriter::appendNumber(text, lexeme->toDouble());
            return QString::fromLatin1(text);
        }
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
    case QJsonValue::Array:
    case QJsonValue::Object:
        break;
    }
    // Lists and objects give their compact JSON text.
    return QString::fromUtf8(JsonWriter::value(value));
}

QString of(const QJsonValue& value, const QString& fallback) {
    // The fallback replaces null or a missing key, not an empty string, which is a text form of
    // its own.
    return of(value).value_or(fallback);
}

std::optional<qint64> parseInteger(const QString& text) {
    QStringView t = QStringView(text).trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    // The sign is already gone, so "-0x1F" is read as 1F in base 16 and gives -31. A bare "0x"
    // stays decimal and is refused at the x.
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Checked by hand because toLongLong accepts a sign itself: "--5" would otherwise pass as a
    // number.
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool decimal = u >= u'0' && u <= u'9';
        const bool hex = decimal || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        const bool ok = base == 10 ? decimal : hex;
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    // A magnitude above 9223372036854775807 gives nothing. What passes is not negative, so
    // negating it cannot overflow.
    const qint64 magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

} // namespace JsonText
