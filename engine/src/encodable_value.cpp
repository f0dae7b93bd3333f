/*
 * Gives values the equality and strict ordering that let them serve as map keys. Both operators
 * settle differing kinds by the variant index, then visit the content of one value and fetch the
 * same kind from the other. Lists and maps call back into these operators for their elements, so
 * nested values follow the same rules to any depth. The two must agree: values that are equal must
 * be unordered under less-than, or map lookups and map equality would contradict each other.
 */
#include "engine/encodable_value.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Doubles are compared by their bits so that the order is total (NaN included) and equal
// encodings compare equal.
uint64_t Bits(double d) {
    // This order is not numeric: the sign is the top bit, so -1.0 sorts after 1.0, and 0.0 and
    // -0.0 count as different values.
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    return bits;
}

template <typename T>
bool ListLess(const std::vector<T>& a, const std::vector<T>& b) {
    // A list that is a prefix of another sorts first, so {1, 2} comes before {1, 2, 0}.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

bool operator==(const EncodableValue& a, const EncodableValue& b) {
    // Integer width matters: an int32 5 (index 2) and an int64 5 (index 3) are unequal, and so are
    // distinct map keys.
    if (a.index() != b.index()) {
        return false;
    }
    return std::visit(
        [&b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = b.get<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, double>) {
                return Bits(x) == Bits(y);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                // The vector's own comparison would be numeric, making a list that holds NaN
                // unequal to itself. The size test must come first, as std::equal reads as many
                // elements from y as x has.
                return x.size() == y.size() &&
                       std::equal(x.begin(), x.end(), y.begin(),
                                  [](double p, double q) { return Bits(p) == Bits(q); });
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                // Maps iterate in key order, so walking both in step works whatever order the
                // entries were inserted in.
                return x.size() == y.size() &&
                       std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                           return p.first == q.first && p.second == q.second;
                       });
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
            } else {
                return x == y;
            }
        },
        a.variant());
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
    if (a.index() != b.index()) {
        // Magnitude plays no part across kinds: an int32 900 sorts before an int64 1.
        return a.index() < b.index();
    }
    return std::visit(
        [&b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = b.get<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                // Two nulls are equivalent, so neither may be less than the other.
                return false;
            } else if constexpr (std::is_same_v<T, double>) {
                return Bits(x) < Bits(y);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                return std::lexicographical_compare(
                    x.begin(), x.end(), y.begin(), y.end(),
                    [](double p, double q) { return Bits(p) < Bits(q); });
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                    [](const auto& p, const auto& q) {
                                                        // Values decide only when neither key is less: {1:
                                                        // 9} sorts before {2: 0}, but {1: 9} sorts after {1:
                                                        // 0}.
                                                        if (p.first < q.first) {
                                                            return true;
                                                        }
                                                        if (q.first < p.first) {
                                                            return false;
                                                        }
                                                        return p.second < q.second;
                                                    });
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return ListLess(x, y);
            } else {
                return x < y;
            }
        },
        a.variant());
}

}  // namespace engine
