// The method channel between the module and the secure storage plugin.
//
//   "read"   {"key": text}                -> text, or null when nothing is stored
//   "write"  {"key": text, "value": text} -> null
//   "delete" {"key": text}                -> null (also when nothing was stored)
//
// Failures are error replies: "unavailable" when no secret service answers, "locked" when the
// value lies in a locked keyring that was not unlocked (the user dismissed its prompt, or was
// not asked again since), "store_failed" for any other failure of the store, "bad_arguments"
// for a call without the texts above. "locked" never means that nothing is stored.
#pragma once

namespace channels::secure_storage {

inline constexpr const char* kName = "korvane/secure_storage";
inline constexpr const char* kRead = "read";
inline constexpr const char* kWrite = "write";
inline constexpr const char* kDelete = "delete";
inline constexpr const char* kKey = "key";
inline constexpr const char* kValue = "value";
inline constexpr const char* kErrorUnavailable = "unavailable";
inline constexpr const char* kErrorStoreFailed = "store_failed";
inline constexpr const char* kErrorLocked = "locked";
inline constexpr const char* kErrorBadArguments = "bad_arguments";

}  // namespace channels::secure_storage
