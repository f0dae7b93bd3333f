#include "utils/clock.h"

namespace app {

namespace {
Clock::Source& Installed() {
    static Clock::Source source;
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
    if (us < 0) {
        us += 1000;
        ms -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (us != 0) {
        text += QStringLiteral("%1").arg(us, 3, 10, QChar('0'));
    }
    return text;
}

void Clock::setSource(Source source) {
    Installed() = std::move(source);
}

}  // namespace app
