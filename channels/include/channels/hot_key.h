// The method channel between the module and the global hot-key plugin.
//
//   module -> plugin "unregisterAll" no arguments -> null; every hot key of this program is
//                                    given back to the desktop
//   module -> plugin "register"      {"identifier": text, "key": text (kKey*),
//                                     "modifiers": list of texts (kModifier*),
//                                     "scope": kScopeSystem} -> null once the desktop delivers
//                                    the key to this program whichever window has the focus
//   plugin -> module "onKeyDown"     {"identifier": text} -> ignored; the hot key was pressed
//
// Failures: "key_taken" when another program holds the key (it may let it go later: a new
// "register" then succeeds), "grab_failed" when the desktop gives the key to no one for another
// reason, "not_supported" when the desktop has no global keys for programs, "bad_arguments" for
// a call without the values above.
#pragma once

namespace channels::hot_key {

inline constexpr const char* kName = "korvane/hot_key";
inline constexpr const char* kUnregisterAll = "unregisterAll";
inline constexpr const char* kRegister = "register";
inline constexpr const char* kOnKeyDown = "onKeyDown";

inline constexpr const char* kIdentifier = "identifier";
inline constexpr const char* kKey = "key";
inline constexpr const char* kModifiers = "modifiers";
inline constexpr const char* kScope = "scope";

inline constexpr const char* kKeyP = "keyP";
inline constexpr const char* kModifierControl = "control";
inline constexpr const char* kModifierAlt = "alt";
inline constexpr const char* kScopeSystem = "system";

inline constexpr const char* kErrorKeyTaken = "key_taken";
inline constexpr const char* kErrorGrabFailed = "grab_failed";
inline constexpr const char* kErrorNotSupported = "not_supported";
inline constexpr const char* kErrorBadArguments = "bad_arguments";

}  // namespace channels::hot_key
