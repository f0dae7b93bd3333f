// The module's entry and its root view.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "utils/app_locale.h"
#include "widgets/localization_scope.h"

namespace app {

// Start-up in order, each step complete before the next; ends by handing MyApp to the engine.
QCoro::Task<> main(QStringList args);

// Runs main; when an error ends it, the window shows why instead of MyApp.
QCoro::Task<> runMain(QStringList args);

// The program refused this start (another copy holds the data, an unsafe runtime folder): the
// window shows `reason` in the system's language instead of MyApp, and nothing of the user's is
// opened, not even the preference store for the saved language.
void showStartupRefusal(const QString& reason);

// The root view: the application frame (title, theme, the 13 locales and the message tables)
// around the chain of wrapper views that encloses the root route stack, with the navigation
// shell at its base. It keeps the language the user chose and stores it.
class MyApp : public LocalizationScope {
    Q_OBJECT
public:
    explicit MyApp(std::optional<AppLocale> initialLocale, QWidget* parent = nullptr);

    const std::optional<AppLocale>& initialLocale() const { return initialLocale_; }
    // The chosen locale; nothing while the system's language is followed.
    const std::optional<AppLocale>& chosenLocale() const { return chosen_; }
    // Makes `locale` the chosen one: every view follows at once; "app_locale" is written
    // afterwards, and a failing write only costs its persistence.
    void setLocale(const AppLocale& locale);

    // The nearest MyApp above `widget`, or null.
    static MyApp* of(QWidget* widget);

    // Where the system's locale comes from; tests put in their own.
    static void setSystemLocaleForTesting(std::optional<AppLocale> locale);

    // The supported locale for a chosen one, or for the system's when none is chosen.
    static AppLocale resolvedLocale(const std::optional<AppLocale>& chosen);

private:
    void applyChosenLocale();
    QCoro::Task<> loadLocale();

    std::optional<AppLocale> initialLocale_;
    std::optional<AppLocale> chosen_;
};

}  // namespace app
