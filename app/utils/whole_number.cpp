#include "utils/whole_number.h"

#include <climits>
#include <cstdint>

namespace app {

std::optional<int> parseWholeNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulated in 64 bits and stopped as soon as it leaves the range of an int, so a long
    // run of digits is "not a number" instead of a wrapped one.
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (text.at(i).unicode() - '0');
        if (magnitude > static_cast<int64_t>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace app
