// The secure clipboard channel on a real X clipboard, checked from outside with xclip.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>
#include <optional>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/core/clipboard_secure_channel.h"
#include "runner/linux/clipboard_secure.h"

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

namespace {

// Another X client; the event loop keeps running meanwhile, since this process owns the
// selection and has to answer xclip's request for it.
QByteArray Xclip(const QStringList& args, const QByteArray& input = QByteArray()) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started never emits finished, so without this the loop would run
    // until the ten seconds are over.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("xclip"), args);
    // A null array means that xclip is to print the selection. When there is input, the channel
    // has to be closed after it, as xclip reads until the end of its input before it takes the
    // selection.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    loop.exec();
    // The exit code is not looked at: a target that nobody offers leaves standard output empty,
    // which the tests of a cleared clipboard compare with "".
    return process.readAllStandardOutput();
}

QByteArray ClipboardAs(const char* target) {
    return Xclip({"-selection", "clipboard", "-o", "-t", QString::fromLatin1(target)});
}

// Each test registers the channel on a hub of its own and releases it in TearDown, which runs
// while the hub member still exists.
class ClipboardSecureX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under scripts/desktop-session with QT_QPA_PLATFORM=xcb";
        runner::RegisterClipboardSecure(&hub_.platform(), nullptr);
    }
    void TearDown() override { runner::ReleaseClipboardSecure(); }

    MethodResponse Call(const std::string& method, const EncodableValue& args) {
        engine::MethodChannel channel(&hub_.module(), "clipboard_secure");
        std::optional<MethodResponse> response;
        QEventLoop loop;
        channel.InvokeMethod(method, args, [&](const MethodResponse& r) {
            response = r;
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // A quit before exec has no effect on the loop, so it is entered only while the answer is
        // outstanding; the timer ends the wait after five seconds and "no answer" is returned.
        if (!response)
            loop.exec();
        return response.value_or(MethodResponse::Error("no answer"));
    }
    static EncodableValue Map(const char* key, const std::string& value) {
        return EncodableValue(EncodableMap{{EncodableValue(key), EncodableValue(value)}});
    }

    // Tasks are queued on the application object and run only when an event loop does, which is
    // why Call and Xclip spin one.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
};

// Holds characters beyond ASCII, so a wrong encoding of either the text or its digest would show.
const std::string kSecret = "s3cret-äö";

TEST_F(ClipboardSecureX11Test, CopyCarriesTheHintOnTheClipboardSelectionOnly) {
    // Another client owns the primary selection first; reading the same text back at the end shows
    // that the copy did not take that selection over.
    Xclip({"-selection", "primary", "-i"}, "primary before");
    ASSERT_EQ(Call("copySecret", Map("text", kSecret)), MethodResponse::Success());

    const QList<QByteArray> targets = ClipboardAs("TARGETS").split('\n');
    EXPECT_TRUE(targets.contains("x-kde-passwordManagerHint")) << ClipboardAs("TARGETS").data();
    EXPECT_EQ(ClipboardAs("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(ClipboardAs("UTF8_STRING"), QByteArray::fromStdString(kSecret));
    EXPECT_EQ(Xclip({"-selection", "primary", "-o"}), "primary before");
}

TEST_F(ClipboardSecureX11Test, ClearIfUnchangedClearsOnlyTheCopiedText) {
    ASSERT_EQ(Call("copySecret", Map("text", kSecret)), MethodResponse::Success());
    // Neither a digest of different text nor an empty one may clear; the secret is read back after
    // each, before the matching digest is tried.
    for (const std::string& digest : {runner::Sha256Base64("other"), std::string()}) {
        EXPECT_EQ(Call("clearIfUnchanged", Map("digest", digest)), MethodResponse::Success());
        EXPECT_EQ(ClipboardAs("UTF8_STRING"), QByteArray::fromStdString(kSecret)) << digest;
    }
    EXPECT_EQ(Call("clearIfUnchanged", Map("digest", runner::Sha256Base64(kSecret))),
              MethodResponse::Success());
    EXPECT_EQ(ClipboardAs("UTF8_STRING"), "");
    // Empty output above could also come from empty text still being offered; the missing target
    // shows that no text is offered.
    EXPECT_FALSE(ClipboardAs("TARGETS").contains("UTF8_STRING"));
}

TEST_F(ClipboardSecureX11Test, TextCopiedByAnotherProgramIsLeftAlone) {
    ASSERT_EQ(Call("copySecret", Map("text", kSecret)), MethodResponse::Success());
    // xclip takes over the selection here, so the digest below matches what this process copied
    // but not what the clipboard now holds. Clearing has to go by the present content.
    Xclip({"-selection", "clipboard", "-i"}, "copied elsewhere");
    EXPECT_EQ(Call("clearIfUnchanged", Map("digest", runner::Sha256Base64(kSecret))),
              MethodResponse::Success());
    EXPECT_EQ(ClipboardAs("UTF8_STRING"), "copied elsewhere");
}

TEST_F(ClipboardSecureX11Test, ClearNowEmptiesTheClipboard) {
    ASSERT_EQ(Call("copySecret", Map("text", kSecret)), MethodResponse::Success());
    EXPECT_EQ(Call("clearNow", EncodableValue("ignored")), MethodResponse::Success());
    EXPECT_EQ(ClipboardAs("UTF8_STRING"), "");
    // The hint has to go with the text, or the clipboard would still be marked as holding a
    // secret.
    EXPECT_FALSE(ClipboardAs("TARGETS").contains("x-kde-passwordManagerHint"));
}

}  // namespace
