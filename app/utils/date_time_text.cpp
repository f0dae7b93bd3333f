/*
 * Turns ISO 8601 text into an instant in microseconds since the epoch, and such an instant back
 * into text. Parsing checks the shape with one pattern, then the ranges of date and time, and last
 * settles the zone, which also sets the utc flag. That flag does not change the instant; it only
 * decides how toText() writes it.
 */
#include "utils/date_time_text.h"

#include <QRegularExpression>

namespace app {

namespace {

// Rounds toward negative infinity, so the remainder stays within 0 to 999 for instants before
// 1970: -1 by 1000 gives -1, where plain division gives 0.
qint64 FloorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

}  // namespace

std::optional<DateTimeText> DateTimeText::parse(const QString& text) {
    // Each separator is optional by itself, so "20261216T0930" matches too; a zone is accepted
    // only after a time.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"                          // date
                       "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"  // time
                       " ?(z|Z|[+-]\\d\\d(?::?\\d\\d)?)?)?$"));                        // zone
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Digits past the microseconds are dropped.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    // The zeros added on the right give the digits their place value: ".5" becomes 500000
    // microseconds, not 5.
    const qint64 micros = fraction.toLongLong();
    const QTime time(hour, minute, second);

    const QString zone = m.captured(8);
    DateTimeText result;
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        result.epochMicros = local.toMSecsSinceEpoch() * 1000 + micros;
        result.utc = false;
        return result;
    }
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (minutes > 59) {
            return std::nullopt;
        }
        // Signed seconds east of UTC: "+05:30" gives 19800, and a bare "-03" gives -10800.
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    // The fields were read as if they were UTC, so the offset is subtracted: 12:00 at +02:00 is
    // 10:00 UTC.
    result.epochMicros = (utc.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000) * 1000 + micros;
    result.utc = true;
    return result;
}

DateTimeText DateTimeText::local(const QDateTime& at) {
    // The result is marked local whatever time zone `at` carries; its instant stays the same.
    return DateTimeText{at.toMSecsSinceEpoch() * 1000, false};
}

DateTimeText DateTimeText::fromEpochMicros(qint64 micros, bool utc) {
    return DateTimeText{micros, utc};
}

QString DateTimeText::toText() const {
    const qint64 ms = FloorDiv(epochMicros, 1000);
    const qint64 us = epochMicros - ms * 1000;
    const QDateTime at = utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                             : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (us != 0) {
        text += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
    }
    if (utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

QDateTime DateTimeText::toLocalDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(FloorDiv(epochMicros, 1000), Qt::LocalTime);
}

}  // namespace app
