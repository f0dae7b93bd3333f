// Scanning the pairing QR code of a device that is ready to receive: the first code whose text
// is a pairing payload closes the page with it; any other code (a web address, a key link) is
// passed over and scanning goes on. A desktop often has no camera: then, and whenever the camera
// fails, the page says why and offers to read the code from a picture of it instead (a
// screenshot, or a photo of the other device's screen), chosen in the open dialog.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>

#include "models/sync/sync_pairing_payload.h"
#include "pages/qr_scanner_page.h"

namespace app {

class SyncQrScannerPage : public QrScannerPage {
    Q_OBJECT
public:
    // `result` receives the accepted code's text.
    explicit SyncQrScannerPage(std::shared_ptr<std::optional<QString>> result,
                               QWidget* parent = nullptr);

    // Pushes the page over `context`'s screen and gives the payload once it has left; nothing
    // when it was closed.
    static QCoro::Task<std::optional<SyncPairingPayload>> scan(QWidget* context);

    // The first code, in the order given, whose text reads as a pairing payload.
    static std::optional<QString> acceptedCode(const QStringList& texts);

    QPushButton* openImageButton() const { return openImage_; }
    // The open dialog, then the chosen picture's code, read off the UI thread; a picture without
    // a pairing code says so and the page stays. A press meanwhile does nothing.
    QCoro::Task<> openImage();
    // The dialog is open or the picture is being read.
    bool isPicking() const { return picking_; }

protected:
    std::optional<QString> accept(const QStringList& texts) const override;
    QString titleText(const AppLocalizations& texts) const override;
    QString hintText(const AppLocalizations& texts) const override;
    QString failureText(const AppLocalizations& texts, Failure failure) const override;
    void retranslateExtras(const AppLocalizations& texts) override;

private:
    QPushButton* openImage_;
    bool picking_ = false;
};

}  // namespace app
