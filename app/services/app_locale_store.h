// Where the language the user chose is kept.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>

#include "utils/app_locale.h"

namespace app {

// The preference that holds the chosen locale's text form.
inline constexpr const char* kAppLocaleKey = "app_locale";

// Reads "app_locale"; nothing stored gives nothing. A failing store fails the caller.
QCoro::Task<std::optional<AppLocale>> loadSavedAppLocale();

}  // namespace app
