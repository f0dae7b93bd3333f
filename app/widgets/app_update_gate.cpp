#include "widgets/app_update_gate.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "services/desktop_shell_service.h"
#include "theme/app_style.h"
#include "utils/detached_task.h"
#include "utils/start_settled.h"
#include "widgets/external_link.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"

namespace app {

namespace {

constexpr int kCardMaxWidth = 420;

// The check connects once the start has drawn the vault, so that its TLS set-up does not delay
// it; a start that shows something else first (the lock screen, the sign-in page) checks after
// this long all the same.
constexpr std::chrono::milliseconds kCheckWaitsForTheStartAtMost{2000};

QCoro::Task<std::optional<AppUpdateOffer>> CheckOnceTheStartHasSettled() {
    co_await StartSettled::wait(kCheckWaitsForTheStartAtMost);
    co_return co_await AppUpdateService::check();
}

}  // namespace

// --- the required-update screen ---

UpdateRequiredDialog::UpdateRequiredDialog(AppUpdateOffer offer, bool quitAfterOpen,
                                           QWidget* parent)
    : QWidget(parent), offer_(std::move(offer)), quitAfterOpen_(quitAfterOpen) {
    setObjectName(QStringLiteral("UpdateRequiredDialog"));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->addStretch(1);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("updateCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("QFrame#updateCard { background: white; border-radius: 16px; }"));
    card_ = card;
    // Centred by stretches rather than by alignment, so the page asks the card for its height
    // at the card's own width.
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    centre->addWidget(card);
    centre->addStretch(1);
    page->addLayout(centre);
    page->addStretch(1);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    title_ = AppStyle::label(QString(), 20, card, QFont::Bold);
    title_->setObjectName(QStringLiteral("updateTitle"));
    title_->setWordWrap(true);
    column->addWidget(title_);
    message_ = AppStyle::label(QString(), 14, card);
    message_->setObjectName(QStringLiteral("updateMessage"));
    message_->setWordWrap(true);
    column->addWidget(message_);
    column->addSpacing(8);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    download_ = AppStyle::button(AppStyle::Button::Primary, QString(), card);
    download_->setObjectName(QStringLiteral("updateDownload"));
    connect(download_, &QPushButton::clicked, this, [this]() { openDownload(); });
    row->addWidget(download_);
    column->addLayout(row);

    if (LocalizationScope::find(parent)) {
        retranslate();
    }
}

void UpdateRequiredDialog::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.appUpdateRequiredTitle());
    message_->setText(texts.appUpdateRequiredMessage(offer_.version));
    download_->setText(texts.appUpdateDownload());
}

void UpdateRequiredDialog::openDownload() {
    // Only an https address is handed to the browser; one that is refused or does not open
    // leaves the screen as it is, ready for another try.
    if (!ExternalLink::open(offer_.url)) {
        return;
    }
    if (quitAfterOpen_) {
        startDetached(DesktopShellService::instance().quitApp(), QStringLiteral("Quit"));
    }
}

void UpdateRequiredDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

void UpdateRequiredDialog::keyPressEvent(QKeyEvent* event) {
    // There is nowhere to go back to.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateRequiredDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // As wide as the page allows, up to the card's own limit.
    card_->setFixedWidth(std::clamp(width() - 48, 0, kCardMaxWidth));
}

void UpdateRequiredDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

// --- the gate ---

AppUpdateGate::AppUpdateGate(QWidget* child, QWidget* parent, Check check)
    : WrapperView(child, parent) {
    setObjectName(QStringLiteral("AppUpdateGate"));
    if (!check) {
        check = CheckOnceTheStartHasSettled;
    }
    // Not awaited: the program works normally while the answer is on its way.
    startDetached(checkForRequiredUpdate(std::move(check)), QStringLiteral("Update check"));
}

QCoro::Task<> AppUpdateGate::checkForRequiredUpdate(Check check) {
    QPointer<AppUpdateGate> self(this);
    std::optional<AppUpdateOffer> offer;
    try {
        offer = co_await check();
    } catch (...) {
        // A failed check counts as no update required.
        offer.reset();
    }
    if (offer && self) {
        self->applyOffer(*offer);
    }
}

void AppUpdateGate::setChild(QWidget* child) {
    if (offer_) {
        if (child && child != this->child()) {
            delete child;
        }
        return;
    }
    WrapperView::setChild(child);
}

void AppUpdateGate::applyOffer(const AppUpdateOffer& offer) {
    offer_ = offer;
    // Dialogs that the pages below opened go with them: nothing may stand over the screen.
    while (ModalOverlay* layer = ModalOverlay::topmost(this)) {
        layer->done(0);
    }
    auto* screen = new UpdateRequiredDialog(offer, true, this);
    // The screen is the only page of its frame, so going back has nowhere to go.
    auto* frame = new RouteStack(screen);
    frame->setObjectName(QStringLiteral("updateRequiredFrame"));
    WrapperView::setChild(frame);
    screen->downloadButton()->setFocus(Qt::OtherFocusReason);
}

}  // namespace app
