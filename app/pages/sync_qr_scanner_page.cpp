/*
 * Specialises QrScannerPage to accept only sync pairing codes and adds a button for reading one
 * from a picture. scan() pushes the page onto the route stack, waits for it to close and parses
 * the text left in a result both of them share. openImage() picks and decodes a file, then offers
 * the text through takeCode(), leaving the page open if nothing usable was found.
 */
#include "pages/sync_qr_scanner_page.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "theme/app_style.h"
#include "utils/detached_task.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"
#include "widgets/snack_bar.h"
#include "widgets/totp_import_files.h"

namespace app {

SyncQrScannerPage::SyncQrScannerPage(std::shared_ptr<std::optional<QString>> result,
                                     QWidget* parent)
    : QrScannerPage(std::move(result), parent) {
    setObjectName(QStringLiteral("SyncQrScannerPage"));
    openImage_ =
        AppStyle::button(AppStyle::Button::Outlined, QString(), this, QStringLiteral("image"));
    openImage_->setObjectName(QStringLiteral("syncScannerOpenImage"));
    failureActions()->addWidget(openImage_, 0, Qt::AlignCenter);
    connect(openImage_, &QPushButton::clicked, this,
            [this]() { startDetached(openImage(), QStringLiteral("SyncQrScanner.openImage")); });
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

QCoro::Task<std::optional<SyncPairingPayload>> SyncQrScannerPage::scan(QWidget* context) {
    RouteStack* stack = RouteStack::of(context);
    if (!stack) {
        co_return std::nullopt;
    }
    // Shared ownership lets this coroutine read the result after the page is gone. It stays empty
    // when the page closes without a code.
    auto result = std::make_shared<std::optional<QString>>();
    co_await stack->pushAndWait(new SyncQrScannerPage(result));
    if (!*result) {
        co_return std::nullopt;
    }
    co_return SyncPairingPayload::fromJsonString(**result);
}

// Returns the first text that parses as a pairing payload: from an empty string, "hello" and a
// valid code it picks the third. The text itself is returned, so scan() parses it once more.
std::optional<QString> SyncQrScannerPage::acceptedCode(const QStringList& texts) {
    for (const QString& text : texts) {
        if (!text.isEmpty() && SyncPairingPayload::fromJsonString(text)) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> SyncQrScannerPage::accept(const QStringList& texts) const {
    return acceptedCode(texts);
}

QCoro::Task<> SyncQrScannerPage::openImage() {
    // Refuses a second picker while one is open or a picture is being decoded, and any once a code
    // has been taken.
    if (picking_ || isHandled()) {
        co_return;
    }
    picking_ = true;
    const QPointer<SyncQrScannerPage> self(this);
    // Named: a temporary made inside a co_await expression is destroyed twice by g++ 12.
    QString title = l10n(this).syncOpenQrImage();
    const std::optional<TotpPickedFile> file =
        co_await TotpImportFiles::pick(this, std::move(title));
    // The page may have closed during the wait, so even picking_ must not be touched before this
    // test.
    if (!self) {
        co_return;
    }
    picking_ = false;
    // Cancelling is not an error: the focus goes back to the button without a message.
    if (!file) {
        openImage_->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // Decoded off the UI thread, a large picture at a reduced size first.
    picking_ = true;
    TotpPickedFile picture = *file;
    const std::optional<QString> code = co_await TotpImportFiles::decodeQrFile(std::move(picture));
    if (!self) {
        co_return;
    }
    picking_ = false;
    // A picture without a code and one whose code is refused end alike, and another can be tried.
    if (!code || !takeCode({*code})) {
        SnackBar::show(this, l10n(this).syncNoPairingCode(), SnackBar::kDefaultDuration,
                       SnackBar::Kind::Error);
        openImage_->setFocus(Qt::OtherFocusReason);
    }
}

QString SyncQrScannerPage::titleText(const AppLocalizations& texts) const {
    return texts.syncScanQRCode();
}

QString SyncQrScannerPage::hintText(const AppLocalizations& texts) const {
    return texts.syncScanQRHint();
}

QString SyncQrScannerPage::failureText(const AppLocalizations& texts, Failure failure) const {
    switch (failure) {
        case Failure::kPermission:
            return texts.totpCameraPermission();
        case Failure::kUnsupported:
            return texts.totpCameraUnsupported();
        case Failure::kOther:
        case Failure::kNone:
            break;
    }
    // Failures without a text of their own share this general one.
    return texts.syncCameraOpenFailed();
}

void SyncQrScannerPage::retranslateExtras(const AppLocalizations& texts) {
    openImage_->setText(texts.syncOpenQrImage());
}

}  // namespace app
