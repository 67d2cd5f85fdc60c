#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A date-time with microsecond precision, either a local time or a UTC time, and its ISO 8601 text.
// QDateTime keeps milliseconds; the microseconds beyond them are kept here so that a stored date
// reads back unchanged.
class DateTime {
public:
    DateTime() = default;
    // `microsecond` is the part below the millisecond, 0 to 999.
    explicit DateTime(QDateTime dateTime, int microsecond = 0);

    static DateTime now();
    // Reads the texts written by toText and the other ISO 8601 forms that the library accepts; gives
    // nothing for any other text.
    static std::optional<DateTime> parse(QStringView text);
    // The text, or the current local time when it does not parse.
    static DateTime parseOrNow(const std::optional<QString>& text);

    // YYYY-MM-DDTHH:MM:SS.mmm, then three more digits when the microseconds are not zero, then "Z"
    // for a UTC time.
    QString toText() const;

    const QDateTime& toQDateTime() const { return m_dateTime; }
    int microsecond() const { return m_microsecond; }
    bool isUtc() const { return m_dateTime.timeSpec() == Qt::UTC; }
    bool isValid() const { return m_dateTime.isValid(); }

    bool operator==(const DateTime& other) const {
        return m_dateTime == other.m_dateTime && m_dateTime.timeSpec() == other.m_dateTime.timeSpec() &&
               m_microsecond == other.m_microsecond;
    }

private:
    QDateTime m_dateTime;
    int m_microsecond = 0;
};
