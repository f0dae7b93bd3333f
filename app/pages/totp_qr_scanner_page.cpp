/*
 * Runs a camera scan as one awaitable call: scan() pushes the page, the accept() override filters
 * decoded texts through acceptedCode(), and the result travels back through an optional shared by
 * page and coroutine.
 */
#include "pages/totp_qr_scanner_page.h"

#include "l10n/app_localizations.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"

namespace app {

TotpQrScannerPage::TotpQrScannerPage(std::shared_ptr<std::optional<QString>> result,
                                     QWidget* parent)
    : QrScannerPage(std::move(result), parent) {
    setObjectName(QStringLiteral("TotpQrScannerPage"));
    // The base part is complete here, so virtual calls reach this class's overrides; from the base
    // constructor they would not.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

QCoro::Task<std::optional<QString>> TotpQrScannerPage::scan(QWidget* context) {
    RouteStack* stack = RouteStack::of(context);
    // Callers cannot tell a missing stack from a closed page: both give nullopt.
    if (!stack) {
        co_return std::nullopt;
    }
    // The coroutine holds its own reference, so the value outlives the page.
    auto result = std::make_shared<std::optional<QString>>();
    co_await stack->pushAndWait(new TotpQrScannerPage(result));
    co_return *result;
}

std::optional<QString> TotpQrScannerPage::acceptedCode(const QStringList& texts) {
    for (const QString& text : texts) {
        if (text.isEmpty()) {
            continue;
        }
        const QString lower = text.toLower();
        if (lower.startsWith(QStringLiteral("otpauth://")) ||
            lower.startsWith(QStringLiteral("otpauth-migration://"))) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> TotpQrScannerPage::accept(const QStringList& texts) const {
    return acceptedCode(texts);
}

QString TotpQrScannerPage::titleText(const AppLocalizations& texts) const {
    return texts.totpScanQrTitle();
}

QString TotpQrScannerPage::hintText(const AppLocalizations& texts) const {
    return texts.totpScanQrHint();
}

QString TotpQrScannerPage::failureText(const AppLocalizations& texts, Failure failure) const {
    switch (failure) {
        case Failure::kPermission:
            return texts.totpCameraPermission();
        case Failure::kUnsupported:
            return texts.totpCameraUnsupported();
        // Both fall through to the invalid-code message.
        case Failure::kOther:
        case Failure::kNone:
            break;
    }
    return texts.totpInvalidQr();
}

}  // namespace app
