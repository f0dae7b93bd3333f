// The method channel between the module and the program's window.
//
//   module -> program  "quitProcess"  any arguments -> null; the program then ends through its
//                                     event loop
//   program -> module  "closeToTray"  no arguments  -> ignored; the window was closed and hid
#pragma once

namespace channels::desktop_shell {

inline constexpr const char* kName = "korvane/desktop_shell";
inline constexpr const char* kQuitProcess = "quitProcess";
inline constexpr const char* kCloseToTray = "closeToTray";

}  // namespace channels::desktop_shell
