#include "runner/linux/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace runner {

bool KeepSecretsOutOfCoreDumps() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0) {
        limit.rlim_max = RLIM_INFINITY;  // setrlimit then keeps whatever hard limit there is
    }
    limit.rlim_cur = 0;
    const bool noCore = ::setrlimit(RLIMIT_CORE, &limit) == 0;
    const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && notDumpable;
}

}  // namespace runner
