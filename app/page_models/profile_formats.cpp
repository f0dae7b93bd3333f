/*
 * Builds the profile page's texts from times, dates and kilobytes, keeping no state: the caller
 * passes in the current time and the translations. lastActivity() writes a time of day when the
 * moment falls on today's local date and otherwise hands over to lastActive(), which tries units
 * from minutes upward and ends in date() for a week or more.
 */
#include "page_models/profile_formats.h"

#include <algorithm>
#include <cmath>

#include "l10n/app_localizations.h"
#include "utils/bidi_text.h"

namespace app {

QString ProfileFormats::lastActive(const QDateTime& at, const QDateTime& now,
                                   const AppLocalizations& texts) {
    // Negative for a time in the future, which then falls under the first test. Each division
    // cuts: 7199 seconds are 119 minutes and 1 hour.
    const qint64 seconds = at.secsTo(now);
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    const auto suffix = [](qint64 count) { return count >= 2 ? QStringLiteral("s") : QString(); };
    if (minutes < 1) {
        return texts.profileNow();
    }
    if (minutes < 60) {
        return texts.profileMinuteAgo(minutes, suffix(minutes));
    }
    if (hours < 24) {
        return texts.profileHourAgo(hours, suffix(hours));
    }
    // One day means 24 to just under 48 hours elapsed, not the previous calendar day: 23 hours ago
    // still reads as hours.
    if (days == 1) {
        return texts.profileYesterday();
    }
    if (days >= 7) {
        return date(at.date(), texts);
    }
    return texts.profileDaysAgo(days);
}

QString ProfileFormats::date(const QDate& date, const AppLocalizations& texts) {
    using Month = QString (AppLocalizations::*)() const;
    static constexpr Month kMonths[] = {
        &AppLocalizations::profileMonthJanuary,   &AppLocalizations::profileMonthFebruary,
        &AppLocalizations::profileMonthMarch,     &AppLocalizations::profileMonthApril,
        &AppLocalizations::profileMonthMay,       &AppLocalizations::profileMonthJune,
        &AppLocalizations::profileMonthJuly,      &AppLocalizations::profileMonthAugust,
        &AppLocalizations::profileMonthSeptember, &AppLocalizations::profileMonthOctober,
        &AppLocalizations::profileMonthNovember,  &AppLocalizations::profileMonthDecember,
    };
    // An invalid QDate reports month 0; the clamp keeps the table index within 0 to 11.
    const int month = std::clamp(date.month(), 1, 12);
    return (texts.*kMonths[month - 1])() + QLatin1Char(' ') + QString::number(date.day()) +
           QStringLiteral(", ") + QString::number(date.year());
}

QString ProfileFormats::time(const QTime& time) {
    const int hour = time.hour();
    // Hour 0 becomes 12 and 13 becomes 1, while 12 stays: 00:06 reads "12:06 AM" and 12:30 reads
    // "12:30 PM".
    const int twelve = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QString::number(twelve) + QLatin1Char(':') +
           QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) +
           (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString ProfileFormats::lastActivity(const QDateTime& at, const QDateTime& now,
                                     const AppLocalizations& texts) {
    // Calendar dates are compared, not elapsed time: at 00:30, something from 23:50 the evening
    // before goes to lastActive() and reads as 40 minutes ago.
    if (at.toLocalTime().date() == now.toLocalTime().date()) {
        // Isolated, "1:06 AM" stays in one piece inside a right-to-left sentence.
        return texts.profileTodayAt(BidiText::leftToRight(time(at.toLocalTime().time())));
    }
    return lastActive(at, now, texts);
}

QString ProfileFormats::storage(double kilobytes) {
    // Halves round up (12.25 reads 12.3), not to the even neighbour as printf would.
    const double rounded = std::floor(kilobytes * 10 + 0.5) / 10;
    return QString::number(rounded, 'f', 1) + QStringLiteral(" KB / ") +
           QString::number(kStorageLimitKb, 'f', 0) + QStringLiteral(" KB");
}

double ProfileFormats::storageFraction(double kilobytes) {
    // 25000 KB gives 0.25; anything above the limit stays at 1, so the bar cannot overrun.
    return std::clamp(kilobytes / kStorageLimitKb, 0.0, 1.0);
}

}  // namespace app
