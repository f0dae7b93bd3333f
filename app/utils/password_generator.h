// Random passwords from up to four character sets. Every character is drawn on its own from the
// whole pool of the enabled sets, so a result need not hold a character of each set.
#pragma once

#include <string>
#include <string_view>

#include "utils/random_source.h"
#include "utils/secure_bytes.h"

namespace app {

struct PasswordGeneratorOptions {
    bool includeUppercase = true;
    bool includeLowercase = true;
    bool includeNumbers = true;
    bool includeSymbols = true;
};

class PasswordGenerator {
public:
    PasswordGenerator() = delete;

    static constexpr std::string_view kUppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kNumbers = "0123456789";
    static constexpr std::string_view kSymbols = "!@#$%^&*()_+-=[]{}|;:,.<>?";

    // The enabled sets joined in the order uppercase, lowercase, numbers, symbols (88 characters
    // with all four): this order decides which character a drawn index stands for.
    static std::string characterPool(const PasswordGeneratorOptions& options);

    // `length` characters (ASCII, so the bytes are the UTF-8 text). No enabled set, or a length
    // of 0 or less, gives the empty buffer without drawing anything. Without `random` a fresh
    // secure source serves this call alone; a given source continues its sequence.
    static SecretBuffer generate(int length, const PasswordGeneratorOptions& options = {},
                                 RandomSource* random = nullptr);
};

}  // namespace app
