// Where the stand-in module for engine and window tests was built.
#pragma once

#include <string>

namespace testsupport {

// The folder that plays the program's own: its "data" folder holds the stand-in app.so.
inline std::string TestExecutableDir() {
    const std::string dir = TEST_DATA_DIR;
    return dir.substr(0, dir.rfind('/'));
}

}  // namespace testsupport
