// Reading an authenticator QR code with the camera: the first code that holds a key link or an
// export link closes the page with its text. Without a camera the page says that scanning is not
// supported until the user leaves it.
#pragma once

#include <QCoro/QCoroTask>

#include "pages/qr_scanner_page.h"

namespace app {

class TotpQrScannerPage : public QrScannerPage {
    Q_OBJECT
public:
    // `result` receives the accepted code's text.
    explicit TotpQrScannerPage(std::shared_ptr<std::optional<QString>> result,
                               QWidget* parent = nullptr);

    // Pushes the page over `context`'s screen and gives the accepted text once it has left;
    // nothing when it was closed.
    static QCoro::Task<std::optional<QString>> scan(QWidget* context);

    // The first code, in the order given, whose text starts with "otpauth://" or
    // "otpauth-migration://" in any letter case; others are passed over.
    static std::optional<QString> acceptedCode(const QStringList& texts);

protected:
    std::optional<QString> accept(const QStringList& texts) const override;
    QString titleText(const AppLocalizations& texts) const override;
    QString hintText(const AppLocalizations& texts) const override;
    QString failureText(const AppLocalizations& texts, Failure failure) const override;
};

}  // namespace app
