// Passwords, one-time codes and authenticator secrets reach the clipboard only through here.
// They go through the program's secure clipboard channel, which keeps them out of clipboard
// history, and are cleared 30 seconds later if the clipboard still holds them. Once a copy is
// done nothing of the text is kept but its digest.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "utils/secure_bytes.h"

namespace app {

// Copying failed on every way to the clipboard.
class ClipboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The toolkit's ordinary clipboard, used when the secure channel is not there. It lives with
// the screens (the core links no GUI toolkit); tests put in their own.
class PlainClipboard {
public:
    virtual ~PlainClipboard() = default;
    // Nothing when the clipboard holds no text.
    virtual std::optional<QString> text() = 0;
    // Throws ClipboardError when the text could not be put there.
    virtual void setText(const QString& text) = 0;
};

// One-shot timers for the clear; tests run them in virtual time.
class ClearScheduler {
public:
    // Destroying it cancels the timer if it has not fired yet.
    class Pending {
    public:
        virtual ~Pending() = default;
    };
    virtual ~ClearScheduler() = default;
    virtual std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                                  std::function<void()> fire) = 0;
};

class ClipboardService {
public:
    ClipboardService() = delete;

    static constexpr std::chrono::milliseconds kClearDelay{30000};

    // True when a clear was scheduled: with forceAutoClear, or when the user's settings have
    // auto-clear on. ClipboardError when the text reached no clipboard at all.
    static QCoro::Task<bool> copySecret(QString text, bool forceAutoClear = false);
    // Always clears later.
    static QCoro::Task<bool> copyPassword(QString text);
    // As copySecret without forcing; the buffer is zeroed before this ends, on every path.
    static QCoro::Task<bool> copyPasswordBytes(SecretBuffer& buffer);

    // For the end of the program: a copied secret whose clear is still pending is removed now,
    // if the clipboard still holds it.
    static QCoro::Task<> clearIfOwned();

    // The plain clipboard and the timers; null goes back to none and to QTimer.
    static void setPlainClipboard(PlainClipboard* clipboard);
    static void setScheduler(ClearScheduler* scheduler);
};

}  // namespace app
