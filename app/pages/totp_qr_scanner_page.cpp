#include "pages/totp_qr_scanner_page.h"

#include <QCamera>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/log.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"
#include "widgets/totp_import_files.h"
#include "widgets/totp_views.h"

namespace app {

namespace {

// Decoding every camera frame would keep the UI thread busy; a few a second find a code as
// quickly as a hand can hold it still.
constexpr qint64 kDecodeIntervalMs = 200;

// The aiming frame: a 260 by 260 square outline in the accent colour, centred.
class AimingFrame : public QWidget {
public:
    explicit AimingFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::lightTheme().seed, 3));
        const QRect square(width() / 2 - 130, height() / 2 - 130, 260, 260);
        painter.drawRoundedRect(square, 12, 12);
    }
};

}  // namespace

TotpQrScannerPage::TotpQrScannerPage(std::shared_ptr<std::optional<QString>> result,
                                     QWidget* parent)
    : QWidget(parent), result_(std::move(result)) {
    setObjectName(QStringLiteral("TotpQrScannerPage"));
    setAutoFillBackground(true);
    setStyleSheet(TotpFocusStyle());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    barRow->setSpacing(8);
    close_ = AppStyle::iconButton(QStringLiteral("close"), QString(), bar,
                                  AppTheme::lightTheme().onSurface, 24);
    close_->setObjectName(QStringLiteral("scannerClose"));
    close_->setFocusPolicy(Qt::StrongFocus);
    barRow->addWidget(close_);
    title_ = AppStyle::label(QString(), 20, bar, QFont::Bold);
    barRow->addWidget(title_, 1);
    column->addWidget(bar);
    connect(close_, &QToolButton::clicked, this, &TotpQrScannerPage::closePage);

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    cameraView_ = new QWidget(stack_);
    auto* cameraColumn = new QVBoxLayout(cameraView_);
    cameraColumn->setContentsMargins(0, 0, 0, 0);
    video_ = new QVideoWidget(cameraView_);
    video_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    cameraColumn->addWidget(video_, 1);
    auto* aiming = new AimingFrame(video_);
    aiming->setObjectName(QStringLiteral("scannerAimingFrame"));
    hint_ = AppStyle::label(QString(), 15, video_, QFont::DemiBold, Qt::white);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    auto* shadow = new QGraphicsDropShadowEffect(hint_);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 200));
    hint_->setGraphicsEffect(shadow);
    auto* overlay = new QVBoxLayout(video_);
    overlay->setContentsMargins(24, 24, 24, 48);
    overlay->addWidget(aiming, 1);
    overlay->addWidget(hint_);
    stack_->addWidget(cameraView_);

    errorView_ = new QWidget(stack_);
    errorView_->setObjectName(QStringLiteral("scannerError"));
    errorView_->setAttribute(Qt::WA_StyledBackground, true);
    errorView_->setStyleSheet(QStringLiteral("QWidget#scannerError { background: black; }"));
    auto* errorColumn = new QVBoxLayout(errorView_);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    errorColumn->setSpacing(16);
    errorColumn->addStretch(1);
    errorColumn->addWidget(
        AppIcons::label(QStringLiteral("no_photography"), QColor(0xBD, 0xC1, 0xC6), 64, errorView_),
        0, Qt::AlignCenter);
    errorText_ = AppStyle::label(QString(), 15, errorView_, QFont::Normal, Qt::white);
    errorText_->setObjectName(QStringLiteral("scannerErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorColumn->addWidget(errorText_);
    cancel_ = AppStyle::button(AppStyle::Button::Primary, QString(), errorView_);
    cancel_->setObjectName(QStringLiteral("scannerCancel"));
    errorColumn->addWidget(cancel_, 0, Qt::AlignCenter);
    errorColumn->addStretch(2);
    stack_->addWidget(errorView_);
    connect(cancel_, &QPushButton::clicked, this, &TotpQrScannerPage::closePage);

    if (LocalizationScope::find(this)) {
        retranslate();
    }
    startCamera();
}

TotpQrScannerPage::~TotpQrScannerPage() {
    if (camera_) {
        camera_->stop();
    }
}

QCoro::Task<std::optional<QString>> TotpQrScannerPage::scan(QWidget* context) {
    RouteStack* stack = RouteStack::of(context);
    if (!stack) {
        co_return std::nullopt;
    }
    auto result = std::make_shared<std::optional<QString>>();
    co_await stack->pushAndWait(new TotpQrScannerPage(result));
    co_return *result;
}

void TotpQrScannerPage::startCamera() {
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        showFailure(Failure::kUnsupported);
        return;
    }
    session_ = new QMediaCaptureSession(this);
    camera_ = new QCamera(cameras.front(), this);
    session_->setCamera(camera_);
    session_->setVideoOutput(video_);
    connect(camera_, &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString& text) {
                if (error != QCamera::NoError) {
                    logLine(QStringLiteral("[TotpScanner] camera failed: ") + text);
                    showFailure(Failure::kOther);
                }
            });
    connect(video_->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) {
                if (handled_ ||
                    (sinceDecode_.isValid() && sinceDecode_.elapsed() < kDecodeIntervalMs)) {
                    return;
                }
                sinceDecode_.start();
                onFrame(frame.toImage());
            });
    camera_->start();
}

void TotpQrScannerPage::showFailure(Failure failure) {
    failure_ = failure;
    if (camera_) {
        camera_->stop();
    }
    stack_->setCurrentWidget(errorView_);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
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

void TotpQrScannerPage::onDetect(const QStringList& texts) {
    if (handled_) {
        return;
    }
    const std::optional<QString> code = acceptedCode(texts);
    if (!code) {
        return;
    }
    handled_ = true;
    *result_ = *code;
    QTimer::singleShot(0, this, &TotpQrScannerPage::leave);
}

void TotpQrScannerPage::onFrame(const QImage& frame) {
    if (!handled_) {
        onDetect(TotpImportFiles::readQrTexts(frame));
    }
}

void TotpQrScannerPage::closePage() {
    QTimer::singleShot(0, this, &TotpQrScannerPage::leave);
}

void TotpQrScannerPage::leave() {
    if (RouteStack* stack = RouteStack::of(this); stack && stack->top() == this) {
        stack->pop();
    }
}

void TotpQrScannerPage::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.totpScanQrTitle());
    close_->setToolTip(texts.commonClose());
    close_->setAccessibleName(texts.commonClose());
    hint_->setText(texts.totpScanQrHint());
    switch (failure_) {
        case Failure::kPermission:
            errorText_->setText(texts.totpCameraPermission());
            break;
        case Failure::kUnsupported:
            errorText_->setText(texts.totpCameraUnsupported());
            break;
        case Failure::kOther:
        case Failure::kNone:
            errorText_->setText(texts.totpInvalidQr());
            break;
    }
    cancel_->setText(texts.commonCancel());
}

void TotpQrScannerPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closePage();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TotpQrScannerPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
