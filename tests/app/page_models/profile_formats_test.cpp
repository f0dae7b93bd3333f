/*
 * Checks the texts and numbers ProfileFormats builds for the profile page by calling its static
 * functions directly. "Now" is passed in as an argument, so relative texts depend on fixed dates
 * and not on the day of the run. The expected strings are the English ones, taken from one shared
 * localization table.
 */
#include <gtest/gtest.h>

#include "l10n/l10n.h"
#include "page_models/profile_formats.h"

using app::ProfileFormats;

namespace {

// The static holds the looked-up table for the rest of the run, so the returned reference stays
// valid after the call.
const app::AppLocalizations& English() {
    static const auto table = app::lookupAppLocalizations(app::AppLocale{"en", "", ""});
    return *table;
}

TEST(ProfileFormatsTest, RelativeTimesCountWholeUnitsCutTowardZero) {
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);
    struct Case {
        qint64 secondsAgo;
        const char* text;
    };
    // Pairs sit on both sides of a unit change: 119 s is 1 whole minute and 120 s is 2, 47 h is
    // still 1 day and 48 h is 2. From 7 days on, the date replaces the count. The negative value
    // is a moment in the future.
    const Case cases[] = {
        {-300, "Now"},
        {59, "Now"},
        {60, "1 minute ago"},
        {119, "1 minute ago"},
        {120, "2 minutes ago"},
        {3600, "1 hour ago"},
        {2 * 3600, "2 hours ago"},
        {24 * 3600, "Yesterday"},
        {47 * 3600, "Yesterday"},
        {48 * 3600, "2 days ago"},
        {6 * 86400 + 23 * 3600, "6 days ago"},
        {7 * 86400, "March 3, 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(ProfileFormats::lastActive(now.addSecs(-c.secondsAgo), now, English()),
                  QString::fromUtf8(c.text));
    }
}

TEST(ProfileFormatsTest, TimesDatesStorageAndTheLastActivityRow) {
    struct Time {
        int h, m;
        const char* text;
    };
    for (const Time& t : {Time{0, 5, "12:05 AM"}, Time{12, 0, "12:00 PM"}, Time{13, 7, "1:07 PM"},
                          Time{9, 30, "9:30 AM"}}) {
        EXPECT_EQ(ProfileFormats::time(QTime(t.h, t.m)), QString::fromLatin1(t.text));
    }
    EXPECT_EQ(ProfileFormats::date(QDate(2024, 3, 5), English()), "March 5, 2024");

    EXPECT_EQ(ProfileFormats::storage(0), "0.0 KB / 100000 KB");
    // 12.25 has an exact binary form, so this is a true tie, and it must round up to 12.3.
    EXPECT_EQ(ProfileFormats::storage(12.25), "12.3 KB / 100000 KB");
    EXPECT_DOUBLE_EQ(ProfileFormats::storageFraction(0), 0.0);
    // 150000 of 100000 would be 1.5; the fraction stops at 1.
    EXPECT_DOUBLE_EQ(ProfileFormats::storageFraction(150000), 1.0);

    const QDateTime now(QDate(2026, 3, 10), QTime(21, 5), Qt::LocalTime);
    // The time isolated as a left-to-right piece, so "AM" stays after it in Arabic.
    EXPECT_EQ(ProfileFormats::lastActivity(now.addSecs(-3600), now, English()),
              QStringLiteral("Today at \u20668:05 PM\u2069"));
    EXPECT_EQ(ProfileFormats::lastActivity(now.addDays(-1), now, English()), "Yesterday")
        << "before today: the relative text";
}

}  // namespace
