// The message tables: lookup by locale and the delegate the root view installs.
#pragma once

#include <memory>
#include <stdexcept>

#include "l10n/app_localizations.h"
#include "utils/app_locale.h"

namespace app {

// A new table for the locale: zh_Hant_HK and zh_Hant_TW get their own tables, every other
// locale the table of its language (zh_TW and zh_Hant the simplified one). Throws
// std::invalid_argument for a language without a table.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);

class AppLocalizationsDelegate {
public:
    // True when the language (deprecated codes replaced) has a table; script and country are
    // not looked at.
    bool isSupported(const AppLocale& locale) const;
    // At once: loading a table costs one object and never waits.
    std::unique_ptr<AppLocalizations> load(const AppLocale& locale) const {
        return lookupAppLocalizations(locale);
    }
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

const AppLocalizationsDelegate& appLocalizationsDelegate();

}  // namespace app
