// The program's own command line, handed to the module unparsed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

// The arguments after the program name, in order. An argument that is not valid UTF-8 becomes
// the empty text in its place, so the count stays the same.
std::vector<std::string> CommandLineArgumentsUtf8(int argc, const char* const* argv);

}  // namespace runner
