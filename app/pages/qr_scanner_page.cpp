/*
 * Runs a camera scan from the first show to the moment the page leaves its route stack. Frames
 * pass through onFrame and onDetect to takeCode, where the subclass's accept picks a text; it is
 * written to the shared result before the page is popped. A camera that is absent or fails
 * switches the stack to the error view instead. Accepted codes and closing both end in leave, run
 * from the event loop and not from the calling handler. The texts come from pure virtual
 * functions, so they are filled in by retranslate after construction, once a localization scope is
 * found.
 */
#include "pages/qr_scanner_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/log.h"
#include "widgets/camera_feed.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"
#include "widgets/totp_import_files.h"
#include "widgets/totp_views.h"

namespace app {

namespace {

// Decoding every camera frame would keep the UI thread busy; a few a second find a code as
// quickly as a hand can hold it still.
constexpr std::chrono::milliseconds kDecodeInterval{200};

// The aiming frame: a 260 by 260 square outline in the accent colour, centred.
class AimingFrame : public QWidget {
public:
    explicit AimingFrame(QWidget* parent) : QWidget(parent) {
        // The overlay covers the picture, so clicks must pass through to what lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::lightTheme().seed, 3));
        // Half of 260 is taken off the middle: in a 400 by 300 widget the square starts at (70,
        // 20). A side shorter than 260 gives a negative start, and the outline is clipped there.
        const QRect square(width() / 2 - 130, height() / 2 - 130, 260, 260);
        painter.drawRoundedRect(square, 12, 12);
    }
};

}  // namespace

QrScannerPage::QrScannerPage(std::shared_ptr<std::optional<QString>> result, QWidget* parent)
    : QWidget(parent), result_(std::move(result)) {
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
    title_->setObjectName(QStringLiteral("scannerTitle"));
    barRow->addWidget(title_, 1);
    column->addWidget(bar);
    connect(close_, &QToolButton::clicked, this, &QrScannerPage::closePage);

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    // The camera's picture is made only when there is a camera: a video view opens a native
    // window of its own, which takes the keyboard focus away from the page.
    cameraView_ = new QWidget(stack_);
    auto* cameraColumn = new QVBoxLayout(cameraView_);
    cameraColumn->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(cameraView_);

    errorView_ = new QWidget(stack_);
    errorView_->setObjectName(QStringLiteral("scannerError"));
    errorView_->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the black to this view; a bare rule would also reach the labels and
    // buttons inside it.
    errorView_->setStyleSheet(QStringLiteral("QWidget#scannerError { background: black; }"));
    auto* errorColumn = new QVBoxLayout(errorView_);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    errorColumn->setSpacing(16);
    // With the stretch of 2 at the end, a third of the spare height goes above the content: of 300
    // spare pixels, 100 above and 200 below.
    errorColumn->addStretch(1);
    errorColumn->addWidget(
        AppIcons::label(QStringLiteral("no_photography"), QColor(0xBD, 0xC1, 0xC6), 64, errorView_),
        0, Qt::AlignCenter);
    errorText_ = AppStyle::label(QString(), 15, errorView_, QFont::Normal, Qt::white);
    errorText_->setObjectName(QStringLiteral("scannerErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorColumn->addWidget(errorText_);
    failureActions_ = new QVBoxLayout();
    failureActions_->setSpacing(12);
    errorColumn->addLayout(failureActions_);
    cancel_ = AppStyle::button(AppStyle::Button::Primary, QString(), errorView_);
    cancel_->setObjectName(QStringLiteral("scannerCancel"));
    errorColumn->addWidget(cancel_, 0, Qt::AlignCenter);
    errorColumn->addStretch(2);
    stack_->addWidget(errorView_);
    connect(cancel_, &QPushButton::clicked, this, &QrScannerPage::closePage);
}

// Stops the feed while the members its callbacks use still exist; the feed object is destroyed
// right after this body.
QrScannerPage::~QrScannerPage() {
    if (camera_) {
        camera_->stop();
    }
}

void QrScannerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The camera starts once the page is on screen (its kind's texts exist by then).
    if (!cameraTried_) {
        // Set before starting, so hiding and showing the page again never opens a second feed, not
        // even after a failure.
        cameraTried_ = true;
        startCamera();
    }
}

void QrScannerPage::startCamera() {
    CameraFeed::Events events;
    // Between an accepted code and the queued pop more frames may come; they are dropped here
    // before any decoding.
    events.frame = [this](const QImage& frame) {
        if (!handled_) {
            onFrame(frame);
        }
    };
    events.failed = [this](const QString& text) {
        logLine(QStringLiteral("[QrScanner] camera failed: ") + text);
        showFailure(Failure::kOther);
    };
    camera_ = CameraFeed::openFirstCamera(cameraView_, kDecodeInterval, std::move(events));
    if (!camera_) {
        showFailure(Failure::kUnsupported);
        return;
    }
    QWidget* video = camera_->view();
    cameraView_->layout()->addWidget(video);
    // The frame and the hint are children of the video widget, laid out on top of the picture.
    auto* aiming = new AimingFrame(video);
    aiming->setObjectName(QStringLiteral("scannerAimingFrame"));
    hint_ = AppStyle::label(QString(), 15, video, QFont::DemiBold, Qt::white);
    hint_->setObjectName(QStringLiteral("scannerHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    auto* shadow = new QGraphicsDropShadowEffect(hint_);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 200));
    hint_->setGraphicsEffect(shadow);
    auto* overlay = new QVBoxLayout(video);
    overlay->setContentsMargins(24, 24, 24, 48);
    // The stretch gives the frame the height the hint leaves, so the square is centred above the
    // hint and not in the whole picture.
    overlay->addWidget(aiming, 1);
    overlay->addWidget(hint_);
    // The hint was made after any earlier retranslate, so it would stay empty without this call.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    // Started last, when the view, the overlay and camera_ are all in place for its callbacks.
    camera_->start();
}

void QrScannerPage::showFailure(Failure failure) {
    failure_ = failure;
    if (camera_) {
        camera_->stop();
    }
    stack_->setCurrentWidget(errorView_);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    // The keyboard starts on the first thing the page offers instead of the camera, once the
    // route stack has given the page itself the focus.
    QTimer::singleShot(0, this, [this]() {
        // Only widgets placed directly in the subclass's layout are considered; a nested layout
        // yields null here and is passed over. Cancel is the fallback.
        for (int i = 0; i < failureActions_->count(); ++i) {
            if (QWidget* w = failureActions_->itemAt(i)->widget();
                w && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        cancel_->setFocus(Qt::OtherFocusReason);
    });
}

// Returns true once at most: refused texts leave the scan running, and after an accepted one each
// further call returns false without asking accept.
bool QrScannerPage::takeCode(const QStringList& texts) {
    if (handled_) {
        return false;
    }
    const std::optional<QString> code = accept(texts);
    if (!code) {
        return false;
    }
    handled_ = true;
    *result_ = *code;
    // The pop waits for the event loop, as this may be running inside the camera's frame callback.
    QTimer::singleShot(0, this, &QrScannerPage::leave);
    return true;
}

void QrScannerPage::onDetect(const QStringList& texts) {
    takeCode(texts);
}

void QrScannerPage::onFrame(const QImage& frame) {
    if (!handled_) {
        onDetect(TotpImportFiles::readQrTexts(frame));
    }
}

void QrScannerPage::closePage() {
    QTimer::singleShot(0, this, &QrScannerPage::leave);
}

void QrScannerPage::leave() {
    // Popping only while on top makes a repeated request harmless: after Escape pressed twice, the
    // second leave cannot remove the page below.
    if (RouteStack* stack = RouteStack::of(this); stack && stack->top() == this) {
        stack->pop();
    }
}

void QrScannerPage::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(titleText(texts));
    close_->setToolTip(texts.commonClose());
    close_->setAccessibleName(texts.commonClose());
    // Null until a camera has been opened.
    if (hint_) {
        hint_->setText(hintText(texts));
    }
    // Also runs while failure_ is kNone, so a subclass's failureText must cope with that value.
    errorText_->setText(failureText(texts, failure_));
    cancel_->setText(texts.commonCancel());
    retranslateExtras(texts);
}

void QrScannerPage::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // Only an enabled button inside this page is pressed; otherwise Enter goes on to the base
        // class.
        if (button && isAncestorOf(button) && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        closePage();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QrScannerPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A page built without a parent finds its scope only once it is put into the widget tree,
    // hence ParentChange beside LanguageChange.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
