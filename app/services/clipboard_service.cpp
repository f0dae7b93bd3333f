#include "services/clipboard_service.h"

#include <openssl/rand.h>

#include <QTimer>

#include "channels/clipboard_secure.h"
#include "services/app_binding.h"
#include "services/settings_store.h"
#include "utils/base64.h"
#include "utils/channel_call.h"
#include "utils/detached_task.h"

namespace app {

namespace {

namespace ch = channels::clipboard_secure;

// Timers on the event loop of the UI thread.
class QtClearScheduler : public ClearScheduler {
public:
    class QtPending : public Pending {
    public:
        QtPending(std::chrono::milliseconds delay, std::function<void()> fire) {
            timer_->setSingleShot(true);
            QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
            timer_->start(delay);
        }
        // The timer may be dropped from inside its own timeout, so it is deleted later.
        ~QtPending() override {
            timer_->stop();
            timer_->deleteLater();
        }

    private:
        QTimer* timer_ = new QTimer;
    };

    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                          std::function<void()> fire) override {
        return std::make_unique<QtPending>(delay, std::move(fire));
    }
};

struct ClipboardState {
    std::unique_ptr<ClearScheduler::Pending> pendingClearTimer;
    std::optional<QString> pendingDigest;
    bool pendingViaChannel = false;

    PlainClipboard* plain = nullptr;
    ClearScheduler* scheduler = nullptr;
};

ClipboardState& State() {
    static ClipboardState state;
    return state;
}

ClearScheduler& Scheduler() {
    static QtClearScheduler qtScheduler;
    ClearScheduler* installed = State().scheduler;
    return installed ? *installed : qtScheduler;
}

PlainClipboard& Plain() {
    PlainClipboard* plain = State().plain;
    if (!plain) {
        throw ClipboardError("No clipboard is available");
    }
    return *plain;
}

// The temporary UTF-8 buffer is a SecretBuffer, zeroed when it goes, also on failure.
QString digestOf(const QString& text) {
    const SecretBuffer utf8 = SecureBytes::fromUtf8(text);
    return SecureBytes::hashBase64(utf8);
}

void wipe(QString& text) {
    if (!text.isEmpty()) {
        text.fill(QChar(u'\0'));
    }
}

QString randomFill() {
    uint8_t bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw ClipboardError("The secure random source failed");
    }
    const QString text = base64::encode(bytes, sizeof bytes);
    return text;
}

void cancelPendingClear() {
    ClipboardState& state = State();
    state.pendingClearTimer.reset();
    state.pendingDigest.reset();
    state.pendingViaChannel = false;
}

// True when the text went through the secure channel; false when it went to the plain
// clipboard instead. A failure of the plain clipboard reaches the caller.
QCoro::Task<bool> writeSecret(QString text) {
    // Through a SecretBuffer: QString::toStdString would leave an unwiped UTF-8 copy behind.
    const SecretBuffer utf8 = SecureBytes::fromUtf8(text);
    const engine::EncodableMap arguments{
        {engine::EncodableValue(ch::kText),
         engine::EncodableValue(
             std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size()))}};
    const engine::MethodResponse response = co_await MethodCallAwaitable(
        AppBinding::messenger(), ch::kName, ch::kCopySecret, engine::EncodableValue(arguments));
    if (response.kind == engine::MethodResponse::Kind::kSuccess) {
        co_return true;
    }
    Plain().setText(text);
    co_return false;
}

QCoro::Task<bool> isAutoClearEnabled() {
    try {
        const SettingsVO settings = co_await SettingsStore::loadCurrent();
        co_return settings.privacy.autoClearClipboard;
    } catch (...) {
        // Settings that cannot be read count as the defaults.
        co_return SettingsVO::defaults().privacy.autoClearClipboard;
    }
}

QCoro::Task<> clearIfUnchanged() {
    ClipboardState& state = State();
    const std::optional<QString> digest = state.pendingDigest;
    const bool viaChannel = state.pendingViaChannel;
    cancelPendingClear();
    if (!digest) {
        co_return;
    }
    if (viaChannel) {
        const engine::EncodableMap arguments{
            {engine::EncodableValue(ch::kDigest), engine::EncodableValue(digest->toStdString())}};
        const engine::MethodResponse response =
            co_await MethodCallAwaitable(AppBinding::messenger(), ch::kName, ch::kClearIfUnchanged,
                                         engine::EncodableValue(arguments));
        if (response.kind == engine::MethodResponse::Kind::kSuccess) {
            co_return;
        }
    }
    // Nothing here reaches anyone: a clipboard that cannot be read or written stays as it is.
    try {
        PlainClipboard& plain = Plain();
        std::optional<QString> current = plain.text();
        if (current && digestOf(*current) == *digest) {
            plain.setText(randomFill());
            plain.setText(QString());
        }
        if (current) {
            wipe(*current);
        }
    } catch (...) {
    }
}

void armClear(const QString& digest, bool viaChannel) {
    ClipboardState& state = State();
    state.pendingDigest = digest;
    state.pendingViaChannel = viaChannel;
    state.pendingClearTimer = Scheduler().startOneShot(ClipboardService::kClearDelay, [] {
        // Runs on its own; it catches everything it meets.
        startDetached(clearIfUnchanged(), QStringLiteral("Clipboard clear"));
    });
}

// The earlier pending clear is dropped only once the new text is on the clipboard: after a
// failed copy the earlier secret may still be there, and its clear must still come.
QCoro::Task<bool> copyAndSchedule(QString digest, bool force, QString text) {
    const bool viaChannel = co_await writeSecret(text);
    wipe(text);
    cancelPendingClear();
    if (!force && !co_await isAutoClearEnabled()) {
        co_return false;
    }
    armClear(digest, viaChannel);
    co_return true;
}

}  // namespace

QCoro::Task<bool> ClipboardService::copySecret(QString text, bool forceAutoClear) {
    const QString digest = digestOf(text);
    co_return co_await copyAndSchedule(digest, forceAutoClear, std::move(text));
}

QCoro::Task<bool> ClipboardService::copyPassword(QString text) {
    co_return co_await copySecret(std::move(text), true);
}

QCoro::Task<bool> ClipboardService::copyPasswordBytes(SecretBuffer& buffer) {
    // Everything is taken from the buffer and the buffer zeroed before the first suspension,
    // so it is never touched after the caller may have let it go.
    QString digest;
    QString text;
    try {
        digest = SecureBytes::hashBase64(buffer);
        text = SecureBytes::toUtf8(buffer);
    } catch (...) {
        SecureBytes::clear(buffer);
        throw;
    }
    SecureBytes::clear(buffer);
    co_return co_await copyAndSchedule(std::move(digest), false, std::move(text));
}

QCoro::Task<> ClipboardService::clearIfOwned() {
    if (!State().pendingDigest) {
        co_return;
    }
    co_await clearIfUnchanged();
}

void ClipboardService::setPlainClipboard(PlainClipboard* clipboard) {
    State().plain = clipboard;
}

void ClipboardService::setScheduler(ClearScheduler* scheduler) {
    State().scheduler = scheduler;
}

}  // namespace app
