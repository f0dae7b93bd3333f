// The version of this build, as the program reports it to others.
#pragma once

namespace app::version {

inline constexpr const char* kVersionName = "2.2.6";  // without the build number
inline constexpr int kBuildNumber = 34;

}  // namespace app::version
