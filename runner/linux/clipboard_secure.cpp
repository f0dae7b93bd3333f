/*
 * Serves the secure clipboard channel through Qt's clipboard. RegisterClipboardSecure keeps the
 * window and the channel in one process-wide state, and the channel's handler passes each call to
 * HandleClipboardSecureCall with the QtClipboardAccess held there. A copy counts as done only once
 * the clipboard reads back the same text.
 */
#include "runner/linux/clipboard_secure.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include "runner/linux/x11.h"

namespace runner {

namespace {

struct ClipboardSecureState {
    std::unique_ptr<engine::MethodChannel> channel;
    // Becomes null by itself when the widget is destroyed, so Clear can't pass on a dangling
    // pointer.
    QPointer<QWidget> ownerWindow;
    QtClipboardAccess clipboard;
};

ClipboardSecureState& State() {
    static ClipboardSecureState state;
    return state;
}

void WipeQString(QString& text) {
    if (!text.isEmpty()) {
        text.fill(QChar(u'\0'));
    }
}

bool ClipboardHoldsText(QClipboard* clipboard, const QString& text) {
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) {
        return false;
    }
    QString current = data->text();
    const bool same = current == text;
    WipeQString(current);
    return same;
}

}  // namespace

bool QtClipboardAccess::CopyText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    // The explicit length keeps text after an embedded zero byte.
    QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Only the CLIPBOARD selection: the primary selection would hand the secret to any
    // middle click. A second try carries the hint as well: no copy of a secret goes without it.
    bool ok = false;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        // Made anew for each try, because setMimeData takes ownership of the object.
        auto* data = new QMimeData;
        data->setText(qtext);
        data->setData(QString::fromLatin1(kPasswordManagerHintFormat),
                      QByteArray(channels::clipboard_secure::kPasswordManagerHintValue));
        clipboard->setMimeData(data, QClipboard::Clipboard);
        // setMimeData returns nothing, so reading the text back is what shows whether the copy
        // took.
        ok = ClipboardHoldsText(clipboard, qtext);
    }
    WipeQString(qtext);
    return ok;
}

std::optional<std::string> QtClipboardAccess::ReadText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    // No clipboard, no data and data without text all give nullopt, while empty text that is
    // present gives an empty string.
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    QString text = data->text();
    QByteArray utf8 = text.toUtf8();
    WipeQString(text);
    std::string result(utf8.constData(), static_cast<size_t>(utf8.size()));
    utf8.fill('\0');
    return result;
}

void QtClipboardAccess::Clear(const std::string& overwrite) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    // The overwrite text replaces the old content first; clearing afterwards leaves the clipboard
    // empty instead of holding that text.
    clipboard->setText(
        QString::fromUtf8(overwrite.data(), static_cast<qsizetype>(overwrite.size())),
        QClipboard::Clipboard);
    clipboard->clear(QClipboard::Clipboard);
    if (x11::Available()) {
        x11::OverwriteSentRequests(State().ownerWindow);
    }
}

void RegisterClipboardSecure(engine::BinaryMessenger* messenger, QWidget* window) {
    ClipboardSecureState& state = State();
    state.ownerWindow = window;
    // The earlier channel is destroyed before its successor is made, so two never exist under the
    // same name.
    state.channel.reset();
    auto channel = std::make_unique<engine::MethodChannel>(messenger, kClipboardSecureChannelName);
    channel->SetMethodCallHandler(
        [](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandleClipboardSecureCall(call, std::move(result), State().clipboard);
        });
    state.channel = std::move(channel);
}

// Only the channel goes; the rest of the state stays, and RegisterClipboardSecure can be called
// again.
void ReleaseClipboardSecure() {
    State().channel.reset();
}

}  // namespace runner
