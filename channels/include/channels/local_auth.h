// The method channel between the module and the local authentication plugin, which asks the
// desktop to check that the person at the keyboard is the signed-in user.
//
//   "canCheckBiometrics"    no arguments -> bool: a biometric reader is there
//   "isDeviceSupported"     no arguments -> bool: the desktop can check the user at all
//   "getEnrolledBiometrics" no arguments -> list of texts, each one of kKind*: the kinds the
//                           user has enrolled (empty when none)
//   "authenticate"          {"localizedReason": text, "useErrorDialogs": bool,
//                            "stickyAuth": bool, "sensitiveTransaction": bool,
//                            "biometricOnly": bool} -> bool: true when the user proved who they
//                           are, false when they refused or cancelled the system's dialog
//
// Failures are error replies: "not_available" when the desktop offers no check (no
// authority, no agent, the program's action not installed), "auth_failed" when the check
// itself failed, "timed_out" when no answer came in time, "busy" while another check of this
// program is open, "not_supported" for options the desktop cannot honour, "bad_arguments" for
// a call without the values above.
#pragma once

namespace channels::local_auth {

inline constexpr const char* kName = "korvane/local_auth";

inline constexpr const char* kCanCheckBiometrics = "canCheckBiometrics";
inline constexpr const char* kIsDeviceSupported = "isDeviceSupported";
inline constexpr const char* kGetEnrolledBiometrics = "getEnrolledBiometrics";
inline constexpr const char* kAuthenticate = "authenticate";

inline constexpr const char* kLocalizedReason = "localizedReason";
inline constexpr const char* kUseErrorDialogs = "useErrorDialogs";
inline constexpr const char* kStickyAuth = "stickyAuth";
inline constexpr const char* kSensitiveTransaction = "sensitiveTransaction";
inline constexpr const char* kBiometricOnly = "biometricOnly";

inline constexpr const char* kKindFingerprint = "fingerprint";
inline constexpr const char* kKindStrong = "strong";
inline constexpr const char* kKindFace = "face";
inline constexpr const char* kKindWeak = "weak";
inline constexpr const char* kKindIris = "iris";

inline constexpr const char* kErrorNotAvailable = "not_available";
inline constexpr const char* kErrorAuthFailed = "auth_failed";
inline constexpr const char* kErrorTimedOut = "timed_out";
inline constexpr const char* kErrorBusy = "busy";
inline constexpr const char* kErrorNotSupported = "not_supported";
inline constexpr const char* kErrorBadArguments = "bad_arguments";

}  // namespace channels::local_auth
