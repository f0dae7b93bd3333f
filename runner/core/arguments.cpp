/*
 * Copies the command line into owned strings, testing each argument for valid UTF-8.
 */
#include "runner/core/arguments.h"

#include "engine/utf8.h"

namespace runner {

std::vector<std::string> CommandLineArgumentsUtf8(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // With argc at 0, argc - 1 would reach reserve as a huge size.
    if (argc <= 1 || !argv) {
        return args;
    }
    args.reserve(argc - 1);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        std::string_view view(arg);
        args.emplace_back(engine::IsValidUtf8(view) ? std::string(view) : std::string());
    }
    return args;
}

}  // namespace runner
