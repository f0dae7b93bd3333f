// Reading an authenticator QR code with the camera: the camera's picture with an aiming frame,
// the first code that holds a key link or an export link closes the page with its text. Without
// a camera the page says that scanning is not supported until the user leaves it.
#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QCamera;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVideoFrame;
class QVideoWidget;

namespace app {

class TotpQrScannerPage : public QWidget {
    Q_OBJECT
public:
    enum class Failure { kNone, kPermission, kUnsupported, kOther };

    // `result` receives the accepted code's text.
    explicit TotpQrScannerPage(std::shared_ptr<std::optional<QString>> result,
                               QWidget* parent = nullptr);
    ~TotpQrScannerPage() override;

    // Pushes the page over `context`'s screen and gives the accepted text once it has left;
    // nothing when it was closed.
    static QCoro::Task<std::optional<QString>> scan(QWidget* context);

    // The first code, in the order given, whose text starts with "otpauth://" or
    // "otpauth-migration://" in any letter case; others are passed over.
    static std::optional<QString> acceptedCode(const QStringList& texts);
    // A set of codes the camera saw; the first accepted one closes the page, once.
    void onDetect(const QStringList& texts);
    // A picture from the camera: its codes go to onDetect.
    void onFrame(const QImage& frame);
    // Leaves without a result, after the current frame.
    void closePage();

    Failure failure() const { return failure_; }
    bool isHandled() const { return handled_; }
    QLabel* errorMessage() const { return errorText_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startCamera();
    void showFailure(Failure failure);
    void retranslate();
    void leave();

    std::shared_ptr<std::optional<QString>> result_;
    bool handled_ = false;
    Failure failure_ = Failure::kNone;
    QElapsedTimer sinceDecode_;

    QToolButton* close_;
    QLabel* title_;
    QStackedWidget* stack_;
    QWidget* cameraView_;
    QLabel* hint_;
    QWidget* errorView_;
    QLabel* errorText_;
    QPushButton* cancel_;
    QCamera* camera_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
    QVideoWidget* video_ = nullptr;
};

}  // namespace app
