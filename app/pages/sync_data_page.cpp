/*
 * Shows the state of a SyncPageModel and turns button presses into calls on it. build() creates
 * the widgets once, without texts; afterwards the model's changed signal leads to refresh(), which
 * derives visibility, icons and enabled state, and its notice signal leads to showNotice(), which
 * opens a dialog. Texts come from retranslate(), which needs a localization scope around the page,
 * so its callers look for one first. Work that waits for the user or the network runs in detached
 * coroutines, which check through a QPointer that the page still exists before using it again.
 */
#include "pages/sync_data_page.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "l10n/app_localizations.h"
#include "page_models/sync_page_model.h"
#include "pages/sync_qr_scanner_page.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/busy_indicator.h"
#include "widgets/localization_scope.h"
#include "widgets/page_cards.h"
#include "widgets/sidebar_items.h"
#include "widgets/sync_dialogs.h"
#include "widgets/sync_passcode_dialog.h"
#include "widgets/sync_qr_code.h"

namespace app {

namespace {

// Labels start empty; retranslate() fills them.
QLabel* CentredText(QWidget* parent, int pixelSize, QFont::Weight weight, const QColor& color,
                    const QString& objectName) {
    QLabel* label = wrappingLabel(QString(), pixelSize, parent, weight, color);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

// Returns the frame and hands its layout back through `content`. The side margins of 20 are
// counted again in arrangeButtons(), so the two must change together.
QFrame* Card(QWidget* parent, const QString& objectName, QVBoxLayout** content) {
    QFrame* card = AppStyle::card(parent);
    card->setObjectName(objectName);
    *content = new QVBoxLayout(card);
    (*content)->setContentsMargins(20, 18, 20, 18);
    (*content)->setSpacing(12);
    return card;
}

}  // namespace

// A null `model` is replaced by a default one, so model_ is set before build() and the connections
// use it.
SyncDataPage::SyncDataPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                           QWidget* parent, std::unique_ptr<SyncPageModel> model)
    : ShellPage(tabs::kSync, std::move(onItemTapped), parent),
      model_(model ? std::move(model) : std::make_unique<SyncPageModel>()) {
    // Selecting the tab only shows the page: nothing to register.
    (void)registerTabSelected;
    setObjectName(QStringLiteral("SyncDataPage"));
    build();
    connect(model_.get(), &SyncPageModel::changed, this, &SyncDataPage::refresh);
    connect(model_.get(), &SyncPageModel::notice, this, &SyncDataPage::showNotice);
    // The shell keeps this page when another tab is chosen; the receiver does not stay.
    connect(this, &ShellPage::tabLeft, model_.get(), [this] { model_->stopReceiving(); });
    // Must follow build(), since it uses the widgets made there. It brings them in line with the
    // model without waiting for a first changed signal.
    refresh();
}

SyncDataPage::~SyncDataPage() = default;

// Runs once, from the constructor. Creation order matters at the end, where the Tab order is
// chained and wideLayoutChanged() uses header_ and status_.
void SyncDataPage::build() {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* bodyLayout = new QVBoxLayout(body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    scroll_ = new QScrollArea(body());
    scroll_->setObjectName(QStringLiteral("syncScroll"));
    // The content takes the viewport's width, so long labels wrap; with the horizontal bar off,
    // anything wider could not be scrolled to.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself from being a stop in the Tab order.
    scroll_->setFocusPolicy(Qt::NoFocus);
    bodyLayout->addWidget(scroll_, 1);
    auto* content = new QWidget(scroll_);
    scroll_->setWidget(content);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 24);
    page->setSpacing(0);
    header_ = new BadgeHeader(QStringLiteral("sync"), theme.seed, true, content);
    page->addWidget(header_);
    auto* centre = new QHBoxLayout();
    centre->setContentsMargins(16, 8, 16, 0);
    centre->addStretch(1);
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("syncBody"));
    column->setMaximumWidth(kBodyWidth);
    // Stretch 100 against 1 on each side gives the column nearly all the width until it reaches
    // kBodyWidth; the side stretches then share the rest equally. With 900 pixels between the
    // margins the column gets 500 and each side about 200.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    page->addLayout(centre);
    page->addStretch(1);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);

    // The method card: one option, the local network.
    QVBoxLayout* rows = nullptr;
    columnLayout->addWidget(Card(column, QStringLiteral("syncMethodCard"), &rows));
    methodLabel_ = wrappingLabel(QString(), 15, column, QFont::DemiBold);
    methodLabel_->setObjectName(QStringLiteral("syncMethodLabel"));
    rows->addWidget(methodLabel_);
    method_ =
        AppStyle::button(AppStyle::Button::Outlined, QString(), column, QStringLiteral("wifi"));
    method_->setObjectName(QStringLiteral("syncMethodLocalNetwork"));
    // The chosen method, and the only one: it stays checked.
    method_->setCheckable(true);
    method_->setChecked(true);
    method_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(method_, &QPushButton::clicked, this, [this]() {
        // A click has already toggled the checkable button off by the time this runs, so it is
        // checked again. setChecked() does not emit clicked, so the handler is not re-entered.
        method_->setChecked(true);
        model_->selectLocalNetwork();
    });
    rows->addWidget(method_);

    // The pairing card: the QR code while receiving, else what the buttons do.
    QFrame* pairingCard = Card(column, QStringLiteral("syncPairingCard"), &rows);
    columnLayout->addWidget(pairingCard);
    pairing_ = new QStackedWidget(pairingCard);
    pairing_->setObjectName(QStringLiteral("syncPairingView"));
    rows->addWidget(pairing_);

    idleView_ = new QWidget(pairing_);
    auto* idle = new QVBoxLayout(idleView_);
    idle->setContentsMargins(0, 8, 0, 8);
    idle->setSpacing(8);
    idle->addWidget(AppIcons::label(QStringLiteral("qr_code_scanner"), theme.seed, 72, idleView_),
                    0, Qt::AlignHCenter);
    clickOne_ = CentredText(idleView_, 16, QFont::DemiBold, {}, QStringLiteral("syncClickOne"));
    idle->addWidget(clickOne_);
    scanHint_ = CentredText(idleView_, 14, QFont::Normal, theme.onSurfaceVariant,
                            QStringLiteral("syncReceivingHint"));
    idle->addWidget(scanHint_);
    scannerHint_ = CentredText(idleView_, 14, QFont::Normal, theme.onSurfaceVariant,
                               QStringLiteral("syncScannerHint"));
    idle->addWidget(scannerHint_);
    receiverHint_ = CentredText(idleView_, 14, QFont::Normal, theme.onSurfaceVariant,
                                QStringLiteral("syncReceiverHint"));
    idle->addWidget(receiverHint_);
    pairing_->addWidget(idleView_);

    qrView_ = new QWidget(pairing_);
    auto* qrColumn = new QVBoxLayout(qrView_);
    qrColumn->setContentsMargins(0, 8, 0, 8);
    qrColumn->setSpacing(12);
    qr_ = new SyncQrCode(qrView_);
    qrColumn->addWidget(qr_, 0, Qt::AlignHCenter);
    qrHint_ = CentredText(qrView_, 14, QFont::Normal, theme.onSurfaceVariant,
                          QStringLiteral("syncQrHint"));
    qrColumn->addWidget(qrHint_);
    pairing_->addWidget(qrView_);

    // The direction is only a starting value; arrangeButtons() changes it to suit the width and
    // the current texts.
    buttons_ = new QBoxLayout(QBoxLayout::LeftToRight);
    buttons_->setSpacing(12);
    receive_ = AppStyle::button(AppStyle::Button::Outlined, QString(), pairingCard,
                                QStringLiteral("fiber_manual_record"));
    receive_->setObjectName(QStringLiteral("syncReceiveButton"));
    scan_ = AppStyle::button(AppStyle::Button::Primary, QString(), pairingCard,
                             QStringLiteral("qr_code_scanner"));
    scan_->setObjectName(QStringLiteral("syncScanButton"));
    for (QPushButton* button : {receive_, scan_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(44);
        buttons_->addWidget(button);
    }
    rows->addLayout(buttons_);
    connect(receive_, &QPushButton::clicked, this, [this]() {
        startDetached(model_->toggleAdvertising(), QStringLiteral("SyncDataPage.toggle"));
    });
    connect(scan_, &QPushButton::clicked, this,
            [this]() { startDetached(openQrScanner(), QStringLiteral("SyncDataPage.scan")); });
    // The card's width can change while the page's does not, for example when a sidebar is
    // inserted into the row, so resizeEvent() alone would miss it.
    pairingCard->installEventFilter(this);

    // The status area: the spinner while the receiver waits or an exchange runs.
    status_ = new QWidget(column);
    status_->setObjectName(QStringLiteral("syncStatus"));
    auto* status = new QVBoxLayout(status_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(12);
    // With the matching stretch below, this keeps the spinner and text centred in the fixed
    // height, also when the spinner is hidden.
    status->addStretch(1);
    spinner_ = new BusyIndicator(status_, 32);
    spinner_->setObjectName(QStringLiteral("syncSpinner"));
    status->addWidget(spinner_, 0, Qt::AlignHCenter);
    statusText_ = CentredText(status_, 14, QFont::Normal, theme.onSurfaceVariant,
                              QStringLiteral("syncStatusText"));
    status->addWidget(statusText_);
    status->addStretch(1);
    columnLayout->addWidget(status_);

    setTabOrder(method_, receive_);
    setTabOrder(receive_, scan_);
    // The base calls this hook only on a change of width class, so the starting state is applied
    // here. A new page is narrow, which gives the status area a height of 150.
    wideLayoutChanged(isWideLayout());
}

// Each change to wide brings a new sidebar, so the Tab order is rebuilt each time; in the narrow
// layout tabSidebarFirst() finds no sidebar and returns at once.
void SyncDataPage::wideLayoutChanged(bool wide) {
    header_->setLarge(wide);
    status_->setFixedHeight(wide ? kStatusHeightWide : kStatusHeightNarrow);
    tabSidebarFirst();
}

// Recomputes everything from the model rather than tracking what changed, so it may be called at
// any time after build().
void SyncDataPage::refresh() {
    const bool receiving = model_->isReceiving();
    const bool syncing = model_->isSyncing();
    const std::optional<QString> qrText = model_->qrText();
    // The code is set again only when its text differs, so other changes of the model leave the
    // picture alone. Without a text qr_ is not touched, as the stack then shows idleView_.
    if (qrText && qr_->text() != *qrText) {
        qr_->setText(*qrText);
    }
    pairing_->setCurrentWidget(qrText ? qrView_ : idleView_);
    // Seen while the receiver runs but has no QR text yet: idleView_ is still in front, with this
    // hint in place of the two about the buttons.
    scanHint_->setVisible(receiving);
    scannerHint_->setVisible(!receiving);
    receiverHint_->setVisible(!receiving);
    receive_->setIcon(
        AppIcons::icon(receiving ? QStringLiteral("stop") : QStringLiteral("fiber_manual_record"),
                       AppTheme::lightTheme().seed, 18));
    // Disabled only during an exchange: while receiving, this same button is the one that stops
    // the receiver.
    receive_->setEnabled(!syncing);
    scan_->setEnabled(!syncing);
    spinner_->setVisible(receiving || syncing);
    // During construction the page may not be inside a scope yet; showEvent() then supplies the
    // texts later.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Also runs on each refresh(), not just on a language change, because the receive button's label
// and the status text depend on the model's state.
void SyncDataPage::retranslate() {
    const AppLocalizations& t = l10n(this);
    const bool receiving = model_->isReceiving();
    header_->setTexts(t.syncDataTitle(), t.syncDataSubtitle());
    methodLabel_->setText(t.syncMethodLabel());
    method_->setText(t.syncMethodLocalNetwork());
    method_->setAccessibleName(t.syncMethodLocalNetwork());
    method_->setAccessibleDescription(t.syncMethodLabel());
    clickOne_->setText(t.syncClickOneButtonBelow());
    scanHint_->setText(t.syncScanQRHint());
    scannerHint_->setText(t.syncForScannerHint());
    receiverHint_->setText(t.syncForReceiverHint());
    qrHint_->setText(t.syncShowQRForPairing());
    qr_->setAccessibleName(t.syncQrCodeName());
    qr_->setAccessibleDescription(t.syncShowQRForPairing());
    qr_->setErrorFallback(t.syncQrError());
    receive_->setText(receiving ? t.syncStopReceive() : t.syncReadyToReceive());
    scan_->setText(t.syncScanQRCode());
    statusText_->setText(model_->isSyncing() ? t.syncSyncing() : t.syncScanQRHint());
    // Reads the label set on the line before, so the order of the two matters.
    spinner_->setAccessibleName(statusText_->text());
    // New texts change the buttons' size hints, so whether they fit is decided again after they
    // are all set.
    arrangeButtons();
}

bool SyncDataPage::buttonsSideBySide() const {
    return buttons_->direction() == QBoxLayout::LeftToRight ||
           buttons_->direction() == QBoxLayout::RightToLeft;
}

void SyncDataPage::arrangeButtons() {
    QWidget* card = receive_->parentWidget();
    // 40 is the left and right margin of 20 that Card() gives the layout. With buttons 150 and 170
    // wide, 150 + 12 + 170 = 332 fits a card 400 wide (room 360) but not one 360 wide (room 320).
    const int room = card->contentsRect().width() - 40;
    const int needed =
        receive_->sizeHint().width() + buttons_->spacing() + scan_->sizeHint().width();
    // Side by side while both fit whole; else one under the other, each the card's width.
    const QBoxLayout::Direction direction =
        needed <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Turning the row into a column changes the card's height, which comes back here as another
    // resize; an unchanged direction ends that round.
    if (buttons_->direction() != direction) {
        buttons_->setDirection(direction);
    }
}

void SyncDataPage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    arrangeButtons();
}

// Only observes: the event still goes on to the base class and the card.
bool SyncDataPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == receive_->parentWidget()) {
        arrangeButtons();
    }
    return ShellPage::eventFilter(watched, event);
}

QCoro::Task<> SyncDataPage::openQrScanner() {
    // scanning_ refuses a second start while the scanner or the passcode dialog is open, and
    // isSyncing() refuses one during an exchange.
    if (model_->isSyncing() || scanning_) {
        co_return;
    }
    scanning_ = true;
    // The page can be destroyed while the coroutine is suspended, so `self` is tested after the
    // waits before a member is used.
    const QPointer<SyncDataPage> self(this);
    const std::optional<SyncPairingPayload> payload = co_await SyncQrScannerPage::scan(this);
    if (!self) {
        co_return;
    }
    std::optional<QString> passcode;
    if (payload) {
        passcode = co_await SyncPasscodeDialog::ask(this);
        if (!self) {
            co_return;
        }
    }
    // Reached with or without input, so cancelling either step leaves the button usable again.
    scanning_ = false;
    if (payload && passcode) {
        // Named: a temporary made inside a co_await expression is destroyed twice by g++ 12.
        SyncPairingPayload scanned = *payload;
        QString typed = *passcode;
        // No member is used after this wait, so it needs no test of `self`.
        co_await model_->syncWithPairing(std::move(scanned), std::move(typed));
    } else if (self) {
        scan_->setFocus(Qt::OtherFocusReason);
    }
}

// Success has its own dialog and returns from its case; the other kinds only choose a message and
// share the error dialog at the end. A new kind needs a case here, or that dialog would open with
// an empty message.
void SyncDataPage::showNotice(const SyncPageNotice& notice) {
    const AppLocalizations& t = l10n(this);
    QString message;
    switch (notice.kind) {
        case SyncPageNotice::Kind::kSuccess: {
            // The lambda object is gone when this function returns, while its coroutine may still
            // be suspended. It therefore captures nothing and takes what it needs as parameters,
            // which are kept in the coroutine's own frame.
            const QPointer<SyncDataPage> self(this);
            const TabSwitch toVault = onItemTapped();
            auto shown = [](QPointer<SyncDataPage> page, SyncResult result,
                            TabSwitch toVault) -> QCoro::Task<> {
                QWidget* context = page;
                co_await SyncResultDialog::showSuccess(context, std::move(result));
                // Back to the vault, which now holds the merged entries.
                if (page && toVault) {
                    toVault(tabs::kVault);
                }
            };
            startDetached(shown(self, notice.result, toVault),
                          QStringLiteral("SyncDataPage.success"));
            return;
        }
        case SyncPageNotice::Kind::kMethodNotSupported:
            message = t.syncMethodNotSupported();
            break;
        case SyncPageNotice::Kind::kNoLockSetup:
            message = t.syncNoLockSetup();
            break;
        case SyncPageNotice::Kind::kInvalidPasscode:
            message = t.syncInvalidPasscode();
            break;
        case SyncPageNotice::Kind::kUnknownError:
            message = t.syncUnknownError();
            break;
        // The notice's text is shown as it is, whereas kAddressNotLocal below places it inside a
        // translated sentence.
        case SyncPageNotice::Kind::kMessage:
            message = notice.text;
            break;
        case SyncPageNotice::Kind::kCodeRetired:
            message = t.syncCodeRetired();
            break;
        case SyncPageNotice::Kind::kAddressNotLocal:
            message = t.syncAddressNotLocal(notice.text);
            break;
    }
    startDetached(SyncResultDialog::showError(this, message), QStringLiteral("SyncDataPage.error"));
}

void SyncDataPage::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Key events that a focused child ignores travel up to its parents and so arrive here. The
        // cast gives null when nothing, or something other than a push button, has the focus;
        // buttons outside body(), such as the sidebar's, are left to the base class.
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (button && body()->isAncestorOf(button) && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
    }
    ShellPage::keyPressEvent(event);
}

// By now the page has normally been placed in its window, so texts that could not be set during
// construction are filled in.
void SyncDataPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void SyncDataPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    // Other change events, such as those for font or enabled state, do not touch the texts.
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
