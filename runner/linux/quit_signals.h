// SIGTERM and SIGINT reach the program as one callback on its event loop, where it asks the
// module to run its quit sequence (RequestQuit).
#pragma once

#include <functional>

namespace runner {

void InstallQuitSignals(std::function<void()> onQuit);

}  // namespace runner
