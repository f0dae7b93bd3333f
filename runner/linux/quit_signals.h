// SIGTERM and SIGINT end the program the same orderly way as the module's quit request.
#pragma once

#include <functional>

namespace runner {

void InstallQuitSignals(std::function<void()> onQuit);

}  // namespace runner
