// Whole numbers as stored texts and key URIs write them.
#pragma once

#include <QString>
#include <optional>

namespace app {

// An optional sign and ASCII decimal digits that fit an int; anything else is none.
std::optional<int> parseWholeNumber(const QString& text);

}  // namespace app
