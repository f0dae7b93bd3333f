// What a password's trip leaves in memory, in a process with the program's wiping operator
// delete and free: the device key read from the secure store over its channel, a token decrypted,
// the password copied over the clipboard channel and cleared again after its delay. Afterwards no
// writable private page of the process (heap, arenas, anonymous maps: freed blocks and live
// ones alike) holds the password or the key, as UTF-8, UTF-16 or raw bytes.
//
// The test keeps its own copies only XOR-masked, so the scan finds nothing of the test itself.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "page_models/vault_page_model.h"
#include "runner/core/clipboard_secure_channel.h"
#include "secure_storage/secure_storage_handler.h"
#include "services/app_binding.h"
#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/vault_aes_key_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"
#include "utils/secure_bytes.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Bytes kept XOR-masked: the plain form exists only while `reveal` runs.
class Masked {
public:
    Masked() = default;
    Masked(const uint8_t* data, size_t size) : mask_(size), masked_(size) {
        RAND_bytes(mask_.data(), static_cast<int>(size));
        for (size_t i = 0; i < size; ++i) {
            masked_[i] = data[i] ^ mask_[i];
        }
    }
    size_t size() const { return masked_.size(); }
    uint8_t at(size_t i) const { return masked_[i] ^ mask_[i]; }
    app::SecretBuffer reveal() const {
        app::SecretBuffer plain(size());
        for (size_t i = 0; i < size(); ++i) {
            plain.data()[i] = at(i);
        }
        return plain;
    }
    // The same bytes widened to UTF-16 (the toolkit's strings), for ASCII texts.
    Masked widened() const {
        app::SecretBuffer wide(size() * 2);
        for (size_t i = 0; i < size(); ++i) {
            wide.data()[2 * i] = at(i);
        }
        return Masked(wide.data(), wide.size());
    }

private:
    std::vector<uint8_t> mask_;
    std::vector<uint8_t> masked_;
};

struct Needle {
    std::string name;
    Masked bytes;
};

struct Region {
    const uint8_t* begin;
    size_t size;
    std::string line;
};

// The writable private mappings that are no file's contents: the heap, malloc's arenas and
// large blocks, other anonymous maps. The main thread's stack is left out: this is about what
// freed heap blocks keep.
std::vector<Region> WritableHeapRegions() {
    std::vector<Region> regions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms != "rw-p" || (!path.empty() && path != "[heap]")) {
            continue;
        }
        const size_t dash = range.find('-');
        const auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        regions.push_back({reinterpret_cast<const uint8_t*>(begin), end - begin, line});
    }
    return regions;
}

// A freed block's first 16 bytes are the allocator's list links, so a copy that began a block
// is found by what follows them.
constexpr size_t kLinkBytes = 16;

// Where each needle occurs (its bytes after the first 16); reads the regions in place, so
// nothing it finds is copied.
std::vector<std::string> Occurrences(const std::vector<Needle>& needles) {
    const std::vector<Region> regions = WritableHeapRegions();
    std::vector<std::string> found;
    for (const Needle& needle : needles) {
        const size_t length = needle.bytes.size() - kLinkBytes;
        const uint8_t first = needle.bytes.at(kLinkBytes);
        for (const Region& region : regions) {
            const uint8_t* p = region.begin;
            const uint8_t* end = region.begin + region.size;
            while (p + length <= end) {
                p = static_cast<const uint8_t*>(
                    std::memchr(p, first, static_cast<size_t>(end - p) - length + 1));
                if (!p) {
                    break;
                }
                size_t i = 1;
                while (i < length && p[i] == needle.bytes.at(kLinkBytes + i)) {
                    ++i;
                }
                if (i == length) {
                    std::ostringstream where;
                    where << needle.name << " at " << static_cast<const void*>(p) << " in "
                          << region.line;
                    found.push_back(where.str());
                }
                ++p;
            }
        }
    }
    return found;
}

// A secure store in memory that keeps its values masked (the real one is another process).
class MaskedBackend : public secure_storage::SecureStorageBackend {
public:
    void Read(const std::string& key, secure_storage::StoreCallback done) override {
        if (key != app::VaultAesKeyStorage::kStorageKey || value.size() == 0) {
            done(secure_storage::StoreResult::NotFound());
            return;
        }
        std::string text(value.size(), '\0');
        for (size_t i = 0; i < value.size(); ++i) {
            text[i] = static_cast<char>(value.at(i));
        }
        done(secure_storage::StoreResult::Ok(std::move(text)));
    }
    void Write(const std::string&, const std::string&,
               secure_storage::StoreCallback done) override {
        done(secure_storage::StoreResult::Failed("read-only in this test"));
    }
    void Delete(const std::string&, secure_storage::StoreCallback done) override {
        done(secure_storage::StoreResult::Failed("read-only in this test"));
    }
    Masked value;
};

// The program's clipboard as the channel sees it: a plain string, as the window system would
// hold it while it is on the clipboard.
class MemoryClipboard : public runner::ClipboardAccess {
public:
    bool CopyText(const std::string& copied) override {
        text = copied;
        return true;
    }
    std::optional<std::string> ReadText() override {
        if (text.empty()) {
            return std::nullopt;
        }
        return text;
    }
    void Clear(const std::string& overwrite) override {
        text = overwrite;
        text = std::string();
    }
    std::string text;
};

class ManualScheduler : public app::ClearScheduler {
public:
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds,
                                          std::function<void()> fire) override {
        pending = std::move(fire);
        return std::make_unique<Pending>();
    }
    std::function<void()> pending;
};

void ProcessEventsUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents();
    }
}

// The C library's own free, which the wiping one wraps: a block given back through it keeps its
// bytes, as every block did before the wiping free.
extern "C" void __libc_free(void* block);

// Writes the secret into a block at `at` and gives the block back one way or another.
struct ReleaseCase {
    const char* name;
    std::function<void(const Masked&)> plantAndRelease;
    size_t expected;
};

void Plant(uint8_t* block, size_t at, const Masked& secret) {
    for (size_t i = 0; i < secret.size(); ++i) {
        block[at + i] = secret.at(i);
    }
}

TEST(FreedMemoryTest, ThePlantedScanFindsOnlyWhatBypassesTheWipingFree) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in its own quarantine";
    }
    const std::vector<ReleaseCase> cases = {
        {"the C library's own free leaves it (the scan works)",
         [](const Masked& secret) {
             auto* block = static_cast<uint8_t*>(std::malloc(256));
             Plant(block, 64, secret);
             __libc_free(block);
         },
         1},
        {"free wipes it",
         [](const Masked& secret) {
             auto* block = static_cast<uint8_t*>(std::malloc(256));
             Plant(block, 64, secret);
             std::free(block);
         },
         0},
        {"delete[] wipes it",
         [](const Masked& secret) {
             auto* block = new uint8_t[256];
             Plant(block, 64, secret);
             delete[] block;
         },
         0},
        {"a block that grows leaves nothing where it was",
         [](const Masked& secret) {
             auto* block = static_cast<uint8_t*>(std::malloc(64));
             Plant(block, 8, secret);
             block = static_cast<uint8_t*>(std::realloc(block, 64 * 1024));
             std::free(block);
         },
         0},
        {"a block that shrinks leaves nothing in its cut-off tail",
         [](const Masked& secret) {
             auto* block = static_cast<uint8_t*>(std::malloc(512));
             Plant(block, 256, secret);
             block = static_cast<uint8_t*>(std::realloc(block, 64));
             const size_t count = Occurrences({{"in the kept part", secret}}).size();
             EXPECT_EQ(count, 0u) << "the tail past the new size is wiped before it goes";
             std::free(block);
         },
         0},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t secret[40];
        RAND_bytes(secret, sizeof secret);
        const Masked masked(secret, sizeof secret);
        OPENSSL_cleanse(secret, sizeof secret);
        c.plantAndRelease(masked);
        EXPECT_EQ(Occurrences({{"planted", masked}}).size(), c.expected);
    }
}

TEST(FreedMemoryTest, DecryptCopyAndClearLeaveNeitherThePasswordNorTheKey) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in its own quarantine";
    }
    engine::MessageHub hub([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    });
    auto backend = std::make_shared<MaskedBackend>();
    secure_storage::InstallSecureStorageChannel(&hub.platform(), backend);
    MemoryClipboard clipboard;
    engine::MethodChannel clipboardChannel(&hub.platform(), runner::kClipboardSecureChannelName);
    clipboardChannel.SetMethodCallHandler(
        [&clipboard](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            runner::HandleClipboardSecureCall(call, std::move(result), clipboard);
        });
    testsupport::MemoryPreferenceStore prefs;
    prefs.setString("settings_vo_anonymous", R"({"privacy":{"autoClearClipboard":true}})");
    app::PreferenceStore::setInstance(&prefs);
    app::SecureStorage::setInstance(nullptr);  // the channel's store
    app::AppBinding::setMessenger(&hub.module());
    ManualScheduler scheduler;
    app::ClipboardService::setScheduler(&scheduler);

    // A key in the store and a token under it; the plain forms are wiped before the trip.
    std::vector<Needle> needles;
    QString token;
    {
        app::SecretBuffer key(app::VaultAesKeyStorage::kKeySize);
        RAND_bytes(key.data(), static_cast<int>(key.size()));
        // Base64 without a QString, which would be freed unwiped by the test itself.
        app::SecretBuffer keyText(44);
        std::array<uint8_t, 45> encoded{};
        EVP_EncodeBlock(encoded.data(), key.data(), static_cast<int>(key.size()));
        std::memcpy(keyText.data(), encoded.data(), 44);
        OPENSSL_cleanse(encoded.data(), encoded.size());
        backend->value = Masked(keyText.data(), keyText.size());
        app::SecretBuffer password(40);
        static constexpr char kLetters[] =
            "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        RAND_bytes(password.data(), static_cast<int>(password.size()));
        for (size_t i = 0; i < password.size(); ++i) {
            password.data()[i] =
                static_cast<uint8_t>(kLetters[password.data()[i] % (sizeof kLetters - 1)]);
        }
        token = app::EncryptionService::encryptWithVaultKey(key, password);
        const Masked passwordBytes(password.data(), password.size());
        const Masked keyBase64(keyText.data(), keyText.size());
        needles = {{"password as UTF-8", passwordBytes},
                   {"password as UTF-16", passwordBytes.widened()},
                   {"key", Masked(key.data(), key.size())},
                   {"key text as UTF-8", keyBase64},
                   {"key text as UTF-16", keyBase64.widened()}};
    }

    app::SecretBuffer plain = testsupport::runTask(app::VaultPageModel::decryptPassword(token));
    ASSERT_EQ(plain.size(), 40u);
    EXPECT_TRUE(testsupport::runTask(app::VaultPageModel::copyPassword(std::move(plain))))
        << "the clear is scheduled";
    EXPECT_EQ(clipboard.text.size(), 40u) << "on the clipboard";
    ASSERT_TRUE(scheduler.pending);
    scheduler.pending();  // the delay is over
    ProcessEventsUntil([&clipboard] { return clipboard.text.empty(); });
    ASSERT_TRUE(clipboard.text.empty()) << "cleared";
    ProcessEventsUntil([] { return false; });  // whatever the clear still had queued

    app::ClipboardService::setScheduler(nullptr);
    app::AppBinding::setMessenger(nullptr);
    app::PreferenceStore::setInstance(nullptr);
    const std::vector<std::string> found = Occurrences(needles);
    std::string list;
    for (const std::string& place : found) {
        list += "\n  " + place;
    }
    EXPECT_TRUE(found.empty()) << "left in memory:" << list;
}

}  // namespace
