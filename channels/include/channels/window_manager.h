// The method channel between the module and the window manager plugin.
//
//   module -> plugin "ensureInitialized" no arguments -> null
//   module -> plugin "setPreventClose"   {"isPreventClose": bool} -> null; while on, a close
//                                        of the window reaches the module as "close" instead
//                                        of closing it
//   module -> plugin "isPreventClose"    no arguments -> bool
//   module -> plugin "destroy"           no arguments -> null; the window goes from the screen
//                                        for good (the module ends the process next)
//   plugin -> module "onEvent"           {"eventName": kEvent*} -> ignored
#pragma once

namespace channels::window_manager {

inline constexpr const char* kName = "korvane/window_manager";
inline constexpr const char* kEnsureInitialized = "ensureInitialized";
inline constexpr const char* kSetPreventClose = "setPreventClose";
inline constexpr const char* kIsPreventClose = "isPreventClose";
inline constexpr const char* kDestroy = "destroy";
inline constexpr const char* kOnEvent = "onEvent";

inline constexpr const char* kIsPreventCloseArgument = "isPreventClose";
inline constexpr const char* kEventName = "eventName";
inline constexpr const char* kEventClose = "close";
inline constexpr const char* kEventFocus = "focus";

}  // namespace channels::window_manager
