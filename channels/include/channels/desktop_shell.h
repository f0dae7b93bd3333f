// The method channel between the module and the program's window.
//
//   module -> program  "quitProcess"  any arguments -> null; the program then ends through its
//                                     event loop
//   program -> module  "closeToTray"  no arguments  -> ignored; the window was closed and hid
//   program -> module  "requestQuit"  no arguments  -> null at once; the module runs its quit
//                                     sequence, which ends with "quitProcess". Not implemented
//                                     (no module listening) means: end without it.
#pragma once

namespace channels::desktop_shell {

inline constexpr const char* kName = "korvane/desktop_shell";
inline constexpr const char* kQuitProcess = "quitProcess";
inline constexpr const char* kCloseToTray = "closeToTray";
inline constexpr const char* kRequestQuit = "requestQuit";

}  // namespace channels::desktop_shell
