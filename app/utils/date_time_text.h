// Date-time texts of the profile records: ISO 8601 in extended form with milliseconds, three
// more digits of microseconds only when they are not zero, a trailing "Z" for a time held in
// UTC and no zone for a local time.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace app {

struct DateTimeText {
    qint64 epochMicros = 0;  // the instant
    bool utc = false;        // read with a zone (or made in UTC): written with "Z"

    // What an ISO 8601 reader takes: a date alone, a date and a time separated by "T" or a
    // blank, seconds and a fraction optional, an optional "Z" or numeric offset (the time is
    // then held in UTC). Nothing for any other text.
    static std::optional<DateTimeText> parse(const QString& text);
    static DateTimeText local(const QDateTime& at);
    static DateTimeText fromEpochMicros(qint64 micros, bool utc);

    QString toText() const;
    // The instant in local time (milliseconds).
    QDateTime toLocalDateTime() const;

    bool sameInstant(const DateTimeText& other) const { return epochMicros == other.epochMicros; }
};

}  // namespace app
