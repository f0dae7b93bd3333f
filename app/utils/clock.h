// The time as the program sees it; tests put in their own.
#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>

namespace app {

class Clock {
public:
    using Source = std::function<std::chrono::system_clock::time_point()>;
    // Time that only moves forward, suspend included: for rules that measure how long ago
    // something happened in this run of the program, which a change of the wall clock must not
    // bend.
    using MonotonicSource = std::function<std::chrono::nanoseconds()>;

    static std::chrono::system_clock::time_point now();
    static qint64 nowMs();
    // Local time as ISO-8601 text without a zone designator: milliseconds always, microseconds
    // when they are not zero ("2026-12-16T09:30:00.123" or "2026-12-16T09:30:00.123456").
    static QString localIsoTimestamp();
    static QString localIsoTimestamp(std::chrono::system_clock::time_point at);

    static void setSource(Source source);  // an empty source goes back to the system clock

    // From an arbitrary start; comparable only within one run of the program.
    static std::chrono::nanoseconds monotonicNow();
    static void setMonotonicSource(MonotonicSource source);  // empty: the system's again
};

}  // namespace app
