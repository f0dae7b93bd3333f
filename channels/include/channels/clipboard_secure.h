// The method channel over which the module puts secrets on the clipboard and has them removed
// again only while the clipboard still holds them (the program serves it).
//
//   "copySecret"       {"text": text}   -> null; the text is on the clipboard, marked for
//                                          clipboard managers to keep out of their history
//   "clearNow"         any arguments    -> null; the clipboard is overwritten and emptied
//   "clearIfUnchanged" {"digest": text} -> null; cleared only while the clipboard's text has
//                                          this digest (standard Base64 of its SHA-256)
//
// Only "copySecret" fails: "copy_failed" when the clipboard could not be written.
#pragma once

namespace channels::clipboard_secure {

inline constexpr const char* kName = "clipboard_secure";
inline constexpr const char* kCopySecret = "copySecret";
inline constexpr const char* kClearNow = "clearNow";
inline constexpr const char* kClearIfUnchanged = "clearIfUnchanged";
inline constexpr const char* kText = "text";
inline constexpr const char* kDigest = "digest";
inline constexpr const char* kErrorCopyFailed = "copy_failed";
inline constexpr const char* kErrorCopyFailedMessage = "Unable to write clipboard";

// Every copy of a secret carries this format with the value "secret", the channel's and the
// module's plain fallback alike, so clipboard managers keep it out of their history.
inline constexpr const char* kPasswordManagerHintFormat = "x-kde-passwordManagerHint";
inline constexpr const char* kPasswordManagerHintValue = "secret";

}  // namespace channels::clipboard_secure
