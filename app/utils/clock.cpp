/*
 * Tells the wall-clock time and a time for measuring spans, each from an installed source or else
 * from the system. The millisecond count and the argument-less timestamp both read through now(),
 * so one installed source governs them all. Each source sits in a function-local static, empty
 * until set.
 */
#include "utils/clock.h"

#include <ctime>

namespace app {

namespace {
Clock::Source& Installed() {
    static Clock::Source source;
    return source;
}
Clock::MonotonicSource& InstalledMonotonic() {
    static Clock::MonotonicSource source;
    return source;
}
}  // namespace

std::chrono::system_clock::time_point Clock::now() {
    const Source& source = Installed();
    return source ? source() : std::chrono::system_clock::now();
}

qint64 Clock::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

QString Clock::localIsoTimestamp() {
    return localIsoTimestamp(now());
}

QString Clock::localIsoTimestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(at.time_since_epoch()).count();
    qint64 ms = micros / 1000;
    qint64 us = micros % 1000;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1
    // microsecond gives ms 0 and us -1, turned here into ms -1 and us 999.
    if (us < 0) {
        us += 1000;
        ms -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (us != 0) {
        // Padded to three digits to extend the milliseconds: 7 after ".123" gives ".123007".
        text += QStringLiteral("%1").arg(us, 3, 10, QChar('0'));
    }
    return text;
}

void Clock::setSource(Source source) {
    Installed() = std::move(source);
}

std::chrono::nanoseconds Clock::monotonicNow() {
    if (const MonotonicSource& source = InstalledMonotonic()) {
        return source();
    }
#if defined(CLOCK_BOOTTIME)
    // The steady clock stands still while the machine sleeps; a lid closed for an hour must
    // count as an hour.
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
#endif
    return std::chrono::steady_clock::now().time_since_epoch();
}

void Clock::setMonotonicSource(MonotonicSource source) {
    InstalledMonotonic() = std::move(source);
}

}  // namespace app
