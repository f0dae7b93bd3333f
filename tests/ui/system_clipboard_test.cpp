#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "widgets/system_clipboard.h"

namespace {

// The module's own copy, used when the program's secure channel fails, still tells clipboard
// managers to keep the secret out of their history.
TEST(SystemClipboardTest, APlainCopyOfASecretCarriesThePasswordManagerHint) {
    app::SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("s3cret"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "s3cret");
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    EXPECT_EQ(clipboard.text(), "s3cret");
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

}  // namespace
