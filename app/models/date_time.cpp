#include "date_time.h"

#include <QRegularExpression>

#include <chrono>

DateTime::DateTime(QDateTime dateTime, int microsecond)
    : m_dateTime(std::move(dateTime)), m_microsecond(qBound(0, microsecond, 999)) {}

DateTime DateTime::now() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const qint64 millis = micros / 1000;
    return DateTime(QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime), int(micros - millis * 1000));
}

std::optional<DateTime> DateTime::parse(QStringView text) {
    // Year, month, day; then optionally the time; then optionally a zone designator.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                       R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
                       R"((?: ?([zZ])| ?([+-])(\d\d)(?::?(\d\d))?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&](int group) {
        return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt();
    };

    const int year = m.capturedView(1).toInt();
    // Out-of-range fields carry over (month 13 is January of the next year).
    QDate date(year, 1, 1);
    if (!date.isValid())
        return std::nullopt;
    date = date.addMonths(number(2) - 1).addDays(number(3) - 1);
    qint64 micros = 0;
    const QStringView fraction = m.capturedView(7);
    if (!fraction.isEmpty()) {
        QString six = fraction.left(6).toString();
        six = six.leftJustified(6, u'0');
        micros = six.toLongLong();
    }
    const qint64 totalMillis = ((number(4) * 60LL + number(5)) * 60LL + number(6)) * 1000LL + micros / 1000;
    QDateTime naive(date, QTime(0, 0), Qt::UTC);
    naive = naive.addMSecs(totalMillis);
    if (!naive.isValid())
        return std::nullopt;

    const bool utc = !m.capturedView(8).isEmpty() || !m.capturedView(9).isEmpty();
    if (!utc)
        return DateTime(QDateTime(naive.date(), naive.time(), Qt::LocalTime), int(micros % 1000));
    if (!m.capturedView(9).isEmpty()) {
        const qint64 offsetMinutes = number(10) * 60LL + number(11);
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
    const int year = d.year();
    QString yearText;
    if (year >= 0 && year <= 9999)
        yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    else
        yearText = (year < 0 ? u'-' : u'+') + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(yearText)
                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                       .arg(d.day(), 2, 10, QLatin1Char('0'))
                       .arg(t.hour(), 2, 10, QLatin1Char('0'))
                       .arg(t.minute(), 2, 10, QLatin1Char('0'))
                       .arg(t.second(), 2, 10, QLatin1Char('0'))
                       .arg(t.msec(), 3, 10, QLatin1Char('0'));
    if (m_microsecond != 0)
        text += QStringLiteral("%1").arg(m_microsecond, 3, 10, QLatin1Char('0'));
    if (isUtc())
        text += u'Z';
    return text;
}
