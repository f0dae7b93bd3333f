/*
 * Pins the short JSON text that a QR code carries for pairing two devices, and the tokens that go
 * into it. The writer has an address form with t, h and p, and a bluetooth form with t and m. The
 * reader takes both and returns no value for text that cannot be used for pairing. Token
 * generation is checked by drawing many tokens and looking at their length, characters and
 * repeats.
 */
#include "models/sync/sync_pairing_payload.h"

#include <gtest/gtest.h>

#include <QSet>
#include <optional>
#include <vector>

#include "services/sync/device_sync_service.h"

namespace {

using app::SyncPairingPayload;

TEST(SyncPairingPayloadTest, WritesTheQrTextAnotherInstallationReads) {
    EXPECT_EQ(SyncPairingPayload({"k3x9a0", "192.168.1.20", 45892, {}}).toJsonString(),
              R"({"t":"k3x9a0","h":"192.168.1.20","p":45892})");
    // An unset host and port are still written, as "" and 0, so the address form has the same
    // three keys in each case.
    EXPECT_EQ(SyncPairingPayload({"k3x9a0", {}, {}, {}}).toJsonString(),
              R"({"t":"k3x9a0","h":"","p":0})");
    // The bluetooth method replaces the address: host and port are set here but do not reach the
    // text.
    EXPECT_EQ(SyncPairingPayload({"k3x9a0", "10.0.0.1", 45892, "bluetooth"}).toJsonString(),
              R"({"t":"k3x9a0","m":"bluetooth"})");
}

TEST(SyncPairingPayloadTest, ReadsOnlyPairingPayloads) {
    struct Case {
        const char* behaviour;
        const char* text;
        std::optional<SyncPairingPayload> expected;
    };
    // The port is read more leniently than the token. Digits in a text give 45892, while letters
    // or the real number 45892.0 give port 0 and the payload is still accepted; only a null port
    // refuses it. The text written for an unset address, with an empty host and port 0, is
    // refused, so that form cannot be read back.
    const std::vector<Case> cases = {
        {"a local-network payload", R"({"t":"abc123","h":"10.0.0.2","p":45892})",
         SyncPairingPayload{"abc123", "10.0.0.2", 45892, {}}},
        {"the port as digits", R"({"t":"abc123","h":"10.0.0.2","p":"45892"})",
         SyncPairingPayload{"abc123", "10.0.0.2", 45892, {}}},
        {"the port as a real number", R"({"t":"abc123","h":"10.0.0.2","p":45892.0})",
         SyncPairingPayload{"abc123", "10.0.0.2", 0, {}}},
        {"the port as letters", R"({"t":"abc123","h":"10.0.0.2","p":"port"})",
         SyncPairingPayload{"abc123", "10.0.0.2", 0, {}}},
        {"another method is ignored", R"({"t":"abc123","m":"wifi","h":"10.0.0.2","p":1})",
         SyncPairingPayload{"abc123", "10.0.0.2", 1, {}}},
        {"bluetooth wins over an address", R"({"t":"abc123","m":"bluetooth","h":"10.0.0.2","p":1})",
         SyncPairingPayload{"abc123", {}, {}, "bluetooth"}},
        {"what an empty payload writes", R"({"t":"abc123","h":"","p":0})", std::nullopt},
        {"an empty token", R"({"t":"","h":"10.0.0.2","p":1})", std::nullopt},
        {"a number as token", R"({"t":5,"h":"10.0.0.2","p":1})", std::nullopt},
        {"a null port", R"({"t":"abc123","h":"10.0.0.2","p":null})", std::nullopt},
        {"a method that is not text", R"({"t":"abc123","m":1,"h":"10.0.0.2","p":1})", std::nullopt},
        {"a JSON array", R"(["abc123","10.0.0.2",45892])", std::nullopt},
        {"a web address", "https://example.com/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const auto read = SyncPairingPayload::fromJsonString(QString::fromUtf8(c.text));
        // Has to stop on a mismatch, because the checks below dereference the expected value
        // whenever something was read.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->token, c.expected->token);
            EXPECT_EQ(read->host, c.expected->host);
            EXPECT_EQ(read->port, c.expected->port);
            // Compares the kind of pairing and not the method's text, since an unknown method such
            // as wifi is ignored and leaves an address payload.
            EXPECT_EQ(read->isBluetooth(), c.expected->isBluetooth());
        }
    }
}

TEST(SyncPairingPayloadTest, TokensAreSixCharactersOfTheAlphabetDrawnAnew) {
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString token = app::DeviceSyncService::generateToken();
        ASSERT_EQ(token.size(), 6);
        for (QChar c : token) {
            // An ASSERT ends the test at the first bad character; with EXPECT a broken generator
            // could report up to 200 * 6 = 1200 failures.
            ASSERT_TRUE(QByteArray(app::DeviceSyncService::kTokenAlphabet).contains(c.toLatin1()))
                << token.toStdString();
        }
        seen.insert(token);
    }
    // At least 196 different tokens are required, so up to four repeats among the 200 draws pass,
    // while a generator that returned one fixed token would leave a set of size 1.
    EXPECT_GT(seen.size(), 195) << "independent draws rarely repeat";
}

}  // namespace
