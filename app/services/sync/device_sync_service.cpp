/*
 * Draws a pairing token; the random index stays below the alphabet's length, 36, so the
 * terminating zero is never picked.
 */
#include "services/sync/device_sync_service.h"

#include <cstring>

#include "utils/random_source.h"

namespace app {

QString DeviceSyncService::generateToken() {
    RandomSource random;
    const auto size = static_cast<uint32_t>(std::strlen(kTokenAlphabet));
    QString token;
    for (int i = 0; i < kTokenLength; ++i) {
        token.append(QLatin1Char(kTokenAlphabet[random.nextBelow(size)]));
    }
    return token;
}

}  // namespace app
