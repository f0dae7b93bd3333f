#include "widgets/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "channels/clipboard_secure.h"

namespace app {

std::optional<QString> SystemClipboard::text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

void SystemClipboard::setText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        throw ClipboardError("No clipboard is available");
    }
    // What goes through here is a secret the channel could not take: it carries the
    // password-manager hint all the same.
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(channels::clipboard_secure::kPasswordManagerHintFormat),
                  QByteArray(channels::clipboard_secure::kPasswordManagerHintValue));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    if (clipboard->text(QClipboard::Clipboard) != text) {
        throw ClipboardError("Unable to write clipboard");
    }
}

}  // namespace app
