// How the profile page writes relative times, dates, times of day and storage figures.
#pragma once

#include <QDateTime>
#include <QString>

namespace app {

class AppLocalizations;

class ProfileFormats {
public:
    ProfileFormats() = delete;

    static constexpr double kStorageLimitKb = 100000;

    // Whole units cut toward zero: under a minute (the future too) "Now"; minutes; hours;
    // "Yesterday" for one day; two to six days; from seven days the date.
    static QString lastActive(const QDateTime& at, const QDateTime& now,
                              const AppLocalizations& texts);
    // The month's name, a blank, the day without a leading zero, ", ", the year.
    static QString date(const QDate& date, const AppLocalizations& texts);
    // "h:mm AM" on a 12-hour clock, the same words in every language.
    static QString time(const QTime& time);
    // The usage card's last-activity row: "Today at ..." for a time of today, else the relative
    // text of the devices card.
    static QString lastActivity(const QDateTime& at, const QDateTime& now,
                                const AppLocalizations& texts);
    // "12.3 KB / 100000 KB".
    static QString storage(double kilobytes);
    // How full the storage bar is, 0 to 1.
    static double storageFraction(double kilobytes);
};

}  // namespace app
