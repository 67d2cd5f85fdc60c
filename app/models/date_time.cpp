/*
 * Converts between ISO 8601 text and a date-time held as a QDateTime plus the microseconds that it
 * cannot hold. Reading builds the wall-clock value in UTC, then either relabels it as local time
 * or shifts it by the zone offset, so a text with a zone ends up as UTC. Writing works from the
 * same two fields and keeps the distinction through the final Z or its absence.
 */
#include "models/date_time.h"

#include <QRegularExpression>

#include <chrono>

// Values outside the range are clamped, not carried into the milliseconds, so toText needs at most
// three digits for them.
DateTime::DateTime(QDateTime dateTime, int microsecond)
    : m_dateTime(std::move(dateTime)), m_microsecond(qBound(0, microsecond, 999)) {}

DateTime DateTime::now() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const qint64 millis = micros / 1000;
    // The remainder becomes the microsecond part: 5123456 microseconds give 5123 ms and 456.
    return DateTime(QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime), int(micros - millis * 1000));
}

std::optional<DateTime> DateTime::parse(QStringView text) {
    // Year, month, day; then optionally the time; then optionally a zone designator.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                       R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
                       R"((?: ?([zZ])| ?([+-])(\d\d)(?::?(\d\d))?)?$)"));
    // Without hyphens the year gives digits back until the rest fits: 20240131 tries year 202401
    // first and settles on 2024.
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&](int group) {
        return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt();
    };

    // The text's calendar is the proleptic ISO one, which has a year 0 (1 BC); QDate's has none.
    const int isoYear = m.capturedView(1).toInt();
    const int year = isoYear > 0 ? isoYear : isoYear - 1;
    // Out-of-range fields carry over (month 13 is January of the next year).
    QDate date(year, 1, 1);
    if (!date.isValid())
        return std::nullopt;
    // 2023-02-30 is 1 February plus 29 days, so 2 March.
    date = date.addMonths(number(2) - 1).addDays(number(3) - 1);
    qint64 micros = 0;
    const QStringView fraction = m.capturedView(7);
    if (!fraction.isEmpty()) {
        QString six = fraction.left(6).toString();
        // The fraction is read as millionths: "5" pads to 500000, and digits past the sixth are
        // dropped.
        six = six.leftJustified(6, u'0');
        micros = six.toLongLong();
    }
    const qint64 totalMillis = ((number(4) * 60LL + number(5)) * 60LL + number(6)) * 1000LL + micros / 1000;
    // UTC has no daylight-saving jumps, so adding the time of day cannot skip or repeat an hour.
    QDateTime naive(date, QTime(0, 0), Qt::UTC);
    naive = naive.addMSecs(totalMillis);
    if (!naive.isValid())
        return std::nullopt;

    const bool utc = !m.capturedView(8).isEmpty() || !m.capturedView(9).isEmpty();
    // The same clock reading is labelled local here; converting the UTC value instead would shift
    // it.
    if (!utc)
        return DateTime(QDateTime(naive.date(), naive.time(), Qt::LocalTime), int(micros % 1000));
    if (!m.capturedView(9).isEmpty()) {
        const qint64 offsetMinutes = number(10) * 60LL + number(11);
        // A zone ahead of UTC is subtracted: 13:05+02:00 becomes 11:05 UTC.
        naive = naive.addSecs((m.capturedView(9) == u"-" ? 1 : -1) * offsetMinutes * 60);
    }
    return DateTime(naive, int(micros % 1000));
}

DateTime DateTime::parseOrNow(const std::optional<QString>& text) {
    if (text) {
        if (auto parsed = parse(*text))
            return *parsed;
    }
    return now();
}

QString DateTime::toText() const {
    if (!m_dateTime.isValid())
        return {};
    const QDate d = m_dateTime.date();
    const QTime t = m_dateTime.time();
    // Formatted by hand: every record's date goes through here when the library is saved.
    char buffer[40];
    char* p = buffer;
    // Digits come out lowest first, so they are collected in tmp and copied backwards; width is a
    // minimum, padded with zeros.
    auto digits = [&p](qint64 value, int width) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (n < width)
            tmp[n++] = '0';
        while (n > 0)
            *p++ = tmp[--n];
    };
    const int year = d.year() > 0 ? d.year() : d.year() + 1; // the ISO year (QDate has no year 0)
    if (year >= 0 && year <= 9999) {
        digits(year, 4);
    } else {
        *p++ = year < 0 ? '-' : '+';
        digits(qAbs(qint64(year)), 6);
    }
    *p++ = '-';
    digits(d.month(), 2);
    *p++ = '-';
    digits(d.day(), 2);
    *p++ = 'T';
    digits(t.hour(), 2);
    *p++ = ':';
    digits(t.minute(), 2);
    *p++ = ':';
    digits(t.second(), 2);
    *p++ = '.';
    digits(t.msec(), 3);
    if (m_microsecond != 0)
        digits(m_microsecond, 3);
    if (isUtc())
        *p++ = 'Z';
    return QString::fromLatin1(buffer, p - buffer);
}
