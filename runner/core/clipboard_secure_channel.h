// The channel over which the module puts secrets on the clipboard and has them removed again
// only while the clipboard still holds them. The decisions live here; the clipboard itself is
// behind `ClipboardAccess` so the window-system side stays small.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "channels/clipboard_secure.h"
#include "engine/method_channel.h"

namespace runner {

inline constexpr const char* kClipboardSecureChannelName = channels::clipboard_secure::kName;

// The clipboard as the channel needs it. Texts are UTF-8.
class ClipboardAccess {
public:
    virtual ~ClipboardAccess() = default;
    // Puts the text on the clipboard, kept out of clipboard managers' history where the system
    // allows it, else as plain text; false when neither way got it there.
    virtual bool CopyText(const std::string& text) = 0;
    // The clipboard's text; nothing when it holds no text (an image, nothing at all).
    virtual std::optional<std::string> ReadText() = 0;
    // Overwrites the clipboard with `overwrite`, then leaves it empty.
    virtual void Clear(const std::string& overwrite) = 0;
};

// The string under `key` when the arguments are a map holding it with a string value; in every
// other case the empty text.
std::string ReadStringArgument(const engine::EncodableValue* arguments, const std::string& key);

// Standard Base64 (padded) of the SHA-256 of the bytes: 44 characters; empty on failure.
std::string Sha256Base64(const std::string& bytes);

// True only for a non-empty digest equal, byte for byte, to the digest of `text`.
bool TextMatchesDigest(const std::string& text, const std::string& digest);

// 32 lowercase hexadecimal characters from 16 bytes of the secure random source.
std::string RandomHexText();

// Overwrites the whole string with zero bytes.
void WipeString(std::string& text);

// "copySecret", "clearNow" and "clearIfUnchanged", compared exactly; every other method is not
// implemented. Only "copySecret" ever answers with an error.
void HandleClipboardSecureCall(const engine::MethodCall& call,
                               std::unique_ptr<engine::MethodResult> result,
                               ClipboardAccess& clipboard);

}  // namespace runner
