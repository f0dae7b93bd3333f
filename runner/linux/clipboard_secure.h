// The secure clipboard channel on the X11 clipboard.
#pragma once

#include "engine/binary_messenger.h"
#include "runner/core/clipboard_secure_channel.h"

class QWidget;

namespace runner {

// The CLIPBOARD selection through the toolkit; copies carry the hint that tells clipboard
// managers to keep the text out of their history.
class QtClipboardAccess : public ClipboardAccess {
public:
    bool CopyText(const std::string& text) override;
    std::optional<std::string> ReadText() override;
    void Clear(const std::string& overwrite) override;
};

inline constexpr const char* kPasswordManagerHintFormat =
    channels::clipboard_secure::kPasswordManagerHintFormat;

// Creates the channel on the messenger, replacing an earlier one. On X11 the selection belongs
// to the application rather than to a window, so the window only marks whose channel it is.
void RegisterClipboardSecure(engine::BinaryMessenger* messenger, QWidget* window);

// Drops the channel; it names the engine's messenger and so must go before the engine does.
void ReleaseClipboardSecure();

}  // namespace runner
