// A page that reads one QR code with the camera: the camera's picture with an aiming frame and a
// hint, and the first code whose text the page accepts closes it with that text. Without a
// camera, or when it fails, the page says why on black with a cancel button until the user
// leaves it. Close, Cancel and Escape leave without a result. What a page accepts, its texts and
// what it offers beside Cancel come from the kind of scanner (authenticator keys, sync pairing).
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace app {

class AppLocalizations;
class CameraFeed;

class QrScannerPage : public QWidget {
    Q_OBJECT
public:
    enum class Failure { kNone, kPermission, kUnsupported, kOther };

    ~QrScannerPage() override;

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
    // `result` receives the accepted code's text.
    QrScannerPage(std::shared_ptr<std::optional<QString>> result, QWidget* parent);

    // The first code, in the order seen, that this scanner takes.
    virtual std::optional<QString> accept(const QStringList& texts) const = 0;
    virtual QString titleText(const AppLocalizations& texts) const = 0;
    virtual QString hintText(const AppLocalizations& texts) const = 0;
    virtual QString failureText(const AppLocalizations& texts, Failure failure) const = 0;
    // The texts of what a subclass added; run with every change of language.
    virtual void retranslateExtras(const AppLocalizations& texts) { (void)texts; }
    // Ends the scan with `text` as if the camera had seen it; false when it is not accepted.
    bool takeCode(const QStringList& texts);
    // Where a subclass puts controls of its own on the failure view, above Cancel.
    QVBoxLayout* failureActions() const { return failureActions_; }
    void retranslate();

    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startCamera();
    void showFailure(Failure failure);
    void leave();

    std::shared_ptr<std::optional<QString>> result_;
    bool handled_ = false;
    bool cameraTried_ = false;
    Failure failure_ = Failure::kNone;

    QToolButton* close_;
    QLabel* title_;
    QStackedWidget* stack_;
    QWidget* cameraView_;
    QLabel* hint_ = nullptr;
    QWidget* errorView_;
    QLabel* errorText_;
    QVBoxLayout* failureActions_;
    QPushButton* cancel_;
    std::unique_ptr<CameraFeed> camera_;
};

}  // namespace app
