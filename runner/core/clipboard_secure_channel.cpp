/*
 * Carries out the clipboard channel's calls: copying a secret, clearing at once, and clearing only
 * while the clipboard's text still hashes to the digest sent by the caller. The conditional clear
 * chains the helpers: read the text, hash and compare it, wipe the copy, then overwrite the
 * clipboard with random text. No state is kept between calls.
 */
#include "runner/core/clipboard_secure_channel.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace runner {

namespace ch = channels::clipboard_secure;

std::string ReadStringArgument(const engine::EncodableValue* arguments, const std::string& key) {
    if (!arguments) {
        return {};
    }
    const auto* map = arguments->getIf<engine::EncodableMap>();
    if (!map) {
        return {};
    }
    const auto it = map->find(engine::EncodableValue(key));
    if (it == map->end()) {
        return {};
    }
    const auto* value = it->second.getIf<std::string>();
    return value ? *value : std::string();
}

std::string Sha256Base64(const std::string& bytes) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32) {
        OPENSSL_cleanse(hash, sizeof hash);
        return {};
    }
    // 32 bytes give 44 characters and the terminating zero EVP_EncodeBlock writes.
    unsigned char encoded[45];
    // Ten groups of three bytes give 40 characters; the last two bytes give three more and one
    // padding sign.
    const int written = EVP_EncodeBlock(encoded, hash, 32);
    OPENSSL_cleanse(hash, sizeof hash);
    if (written != 44) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(encoded), 44);
}

bool TextMatchesDigest(const std::string& text, const std::string& digest) {
    if (digest.empty()) {
        return false;
    }
    const std::string computed = Sha256Base64(text);
    // The sizes must match first, because CRYPTO_memcmp reads digest.size() bytes from both sides;
    // its running time does not depend on where they differ.
    return !computed.empty() && computed.size() == digest.size() &&
           CRYPTO_memcmp(computed.data(), digest.data(), digest.size()) == 0;
}

std::string RandomHexText() {
    unsigned char bytes[16] = {};
    // The text only has to differ from what was copied; should the random source fail, the
    // zero bytes still overwrite it before the clipboard is emptied.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Clears whatever a failed call may have left, so the text becomes 32 "0" characters.
        OPENSSL_cleanse(bytes, sizeof bytes);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0f]);
    }
    return text;
}

void WipeString(std::string& text) {
    if (!text.empty()) {
        // Unlike a plain memset, this is not optimised away when the string is about to die; the
        // length stays the same.
        OPENSSL_cleanse(text.data(), text.size());
    }
}

void HandleClipboardSecureCall(const engine::MethodCall& call,
                               std::unique_ptr<engine::MethodResult> result,
                               ClipboardAccess& clipboard) {
    const engine::EncodableValue* arguments = &call.arguments;
    if (call.method == ch::kCopySecret) {
        // A missing or non-string argument arrives as empty text and is still passed to CopyText.
        std::string text = ReadStringArgument(arguments, ch::kText);
        const bool ok = clipboard.CopyText(text);
        WipeString(text);
        if (ok) {
            result->Success();
        } else {
            result->Error(ch::kErrorCopyFailed, ch::kErrorCopyFailedMessage);
        }
        return;
    }
    if (call.method == ch::kClearNow) {
        clipboard.Clear(RandomHexText());
        result->Success();
        return;
    }
    if (call.method == ch::kClearIfUnchanged) {
        const std::string digest = ReadStringArgument(arguments, ch::kDigest);
        // An empty digest never touches the clipboard.
        if (!digest.empty()) {
            if (std::optional<std::string> text = clipboard.ReadText()) {
                // The verdict is kept in a bool so the text can be wiped before the clipboard is
                // touched again.
                const bool same = TextMatchesDigest(*text, digest);
                WipeString(*text);
                if (same) {
                    clipboard.Clear(RandomHexText());
                }
            }
        }
        // Success says only that the check ran, not that anything was cleared.
        result->Success();
        return;
    }
    result->NotImplemented();
}

}  // namespace runner
