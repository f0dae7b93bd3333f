// The method channel over which the module asks the program whether it starts at sign-in as
// part of an installed package, and switches that on or off.
//
//   "isEnabled"  no arguments        -> bool: the package's start at sign-in is on
//   "setEnabled" {"enabled": bool}   -> bool: afterwards the state equals the request (a
//                                       missing or non-boolean "enabled" counts as false)
//
// Outside a package every call, whatever its method, answers the error "not_packaged": the
// module then writes the desktop's autostart entry itself. Inside one, a failure of the
// desktop's service answers "startup_task_failed" with its message; an answer that does not
// come within kReplyDeadlineMs answers "startup_task_failed" too, so no caller waits for ever.
#pragma once

namespace channels::startup_task {

inline constexpr const char* kName = "korvane/windows_startup_task";
inline constexpr const char* kIsEnabled = "isEnabled";
inline constexpr const char* kSetEnabled = "setEnabled";
inline constexpr const char* kEnabled = "enabled";

inline constexpr const char* kErrorNotPackaged = "not_packaged";
inline constexpr const char* kErrorNotPackagedMessage =
    "The startup task is only available inside a Flatpak package";
inline constexpr const char* kErrorFailed = "startup_task_failed";
inline constexpr const char* kQueryFailedMessage = "Unable to query the startup task";
inline constexpr const char* kUpdateFailedMessage = "Unable to update the startup task";
inline constexpr const char* kTimedOutMessage = "The desktop did not answer in time";

// The program's own bound on the desktop's answer; the module waits a little longer.
inline constexpr int kReplyDeadlineMs = 10000;

}  // namespace channels::startup_task
