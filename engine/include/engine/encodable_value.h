// Values that travel over method channels between the program and the module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap>;

// A value of the standard codec: null, bool, int32, int64, double, UTF-8 string, the four typed
// lists, a list of values and a map of values to values.
//
// The variant is held, not inherited: a recursive variant base would make C++20's three-way
// comparison constraints refer to themselves. Ordering is by kind first, then by content, so
// maps of values have a stable order and equal maps compare equal.
class EncodableValue {
public:
    EncodableValue() = default;
    EncodableValue(const char* text) : value_(std::string(text)) {}
    template <typename T,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, EncodableValue> &&
                                          !std::is_same_v<std::decay_t<T>, const char*> &&
                                          std::is_constructible_v<EncodableVariant, T&&>>>
    EncodableValue(T&& value) : value_(std::forward<T>(value)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    // Throws std::bad_variant_access when the value holds another kind.
    template <typename T>
    const T& get() const {
        return std::get<T>(value_);
    }
    template <typename T>
    T& get() {
        return std::get<T>(value_);
    }
    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(&value_);
    }

    // Either integer kind widened to 64 bits; false when the value holds no integer.
    bool TryLong(int64_t* out) const {
        if (const auto* v = std::get_if<int32_t>(&value_)) {
            *out = *v;
            return true;
        }
        if (const auto* v = std::get_if<int64_t>(&value_)) {
            *out = *v;
            return true;
        }
        return false;
    }

    size_t index() const { return value_.index(); }
    const EncodableVariant& variant() const { return value_; }
    EncodableVariant& variant() { return value_; }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b);
    friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }
    friend bool operator<(const EncodableValue& a, const EncodableValue& b);

private:
    EncodableVariant value_;
};

}  // namespace engine
