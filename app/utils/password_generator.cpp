#include "utils/password_generator.h"

#include <optional>

namespace app {

std::string PasswordGenerator::characterPool(const PasswordGeneratorOptions& options) {
    std::string pool;
    if (options.includeUppercase) {
        pool += kUppercase;
    }
    if (options.includeLowercase) {
        pool += kLowercase;
    }
    if (options.includeNumbers) {
        pool += kNumbers;
    }
    if (options.includeSymbols) {
        pool += kSymbols;
    }
    return pool;
}

SecretBuffer PasswordGenerator::generate(int length, const PasswordGeneratorOptions& options,
                                         RandomSource* random) {
    const std::string pool = characterPool(options);
    if (pool.empty() || length <= 0) {
        return SecretBuffer();
    }
    std::optional<RandomSource> own;
    if (!random) {
        random = &own.emplace();
    }
    const auto poolSize = static_cast<uint32_t>(pool.size());
    // Made at its final size and filled in place: a buffer that grew would leave copies of the
    // first characters behind in freed memory.
    SecretBuffer password(static_cast<size_t>(length));
    for (size_t i = 0; i < password.size(); ++i) {
        password.data()[i] = static_cast<uint8_t>(pool[random->nextBelow(poolSize)]);
    }
    return password;
}

}  // namespace app
