/*
 * Connects the desktop shell service to the widgets that show its tip and its quick search. A tip
 * request runs as a coroutine that reports back to the service whether the tip was shown. Quick
 * search is driven by three flags, for open, unlock needed and store unreadable: handlers change
 * the flags, then rebuildOverlay makes the one panel that matches them. Opening starts on the
 * unlock panel, presents the window and then asks the lock which panel is due. Coroutines hold a
 * QPointer to their widget, because it may be destroyed while they wait.
 */
#include "widgets/desktop_shell_host.h"

#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "services/desktop_shell_service.h"
#include "services/lock_service.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/quick_password_search_panel.h"
#include "widgets/quick_search_unlock_panel.h"

namespace app {

// --- the tip scope ---

DesktopHideTipScope::DesktopHideTipScope(QWidget* child, QWidget* parent)
    : WrapperView(child, parent) {
    setObjectName(QStringLiteral("desktopHideTipScope"));
    connect(&DesktopShellService::instance(), &DesktopShellService::hideToBackgroundTipRequested,
            this, [this]() {
                startDetached(showHideToBackgroundTip(), QStringLiteral("DesktopHideTipScope tip"));
            });
}

QCoro::Task<> DesktopHideTipScope::showHideToBackgroundTip() {
    DesktopShellService& shell = DesktopShellService::instance();
    // A request that comes while the tip is up, or while this scope is hidden, is answered with
    // false at once. Each return path of this coroutine acknowledges the request, so a new early
    // return must do the same.
    if (tipDialogShowing_ || !isVisible()) {
        shell.acknowledgeHideToBackgroundTip(false);
        co_return;
    }
    // Set before the first suspension, so that a second request arriving during the wait is turned
    // away instead of opening a second dialog.
    tipDialogShowing_ = true;
    QPointer<DesktopHideTipScope> self(this);
    // The window's current frame first, so the dialog opens over what the user sees.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Visibility is tested again because the scope may have been hidden or destroyed while the
    // coroutine was suspended. The flag must be lowered here too, or no later tip could open.
    if (!self || !self->isVisible()) {
        if (self) {
            self->tipDialogShowing_ = false;
        }
        shell.acknowledgeHideToBackgroundTip(false);
        co_return;
    }
    // Stays false when building or running the dialog throws, so the service is then told that the
    // tip was not shown.
    bool shown = false;
    try {
        const AppLocalizations& texts = l10n(this);
        auto* overlay = new ModalOverlay(this);
        overlay->setObjectName(QStringLiteral("hideToBackgroundTip"));
        overlay->setDismissible(true);
        overlay->setMaximumPanelWidth(420);
        auto* title = new QLabel(texts.hideToBackgroundTipTitle(), overlay->panel());
        title->setObjectName(QStringLiteral("tipTitle"));
        title->setWordWrap(true);
        QFont bold = title->font();
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        auto* message = new QLabel(
            texts.hideToBackgroundTipMessage(QString::fromLatin1(DesktopShellService::kHotkeyText)),
            overlay->panel());
        message->setObjectName(QStringLiteral("tipMessage"));
        message->setWordWrap(true);
        auto* gotIt = new QPushButton(texts.hideToBackgroundTipGotIt(), overlay->panel());
        gotIt->setObjectName(QStringLiteral("tipGotIt"));
        gotIt->setDefault(true);
        connect(gotIt, &QPushButton::clicked, overlay, [overlay]() { overlay->done(1); });
        // Enter closes the tip as it closes any message box.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            auto* enter = new QShortcut(QKeySequence(key), overlay->panel());
            enter->setContext(Qt::WidgetWithChildrenShortcut);
            connect(enter, &QShortcut::activated, overlay, [overlay]() { overlay->done(1); });
        }
        overlay->panelLayout()->addWidget(title);
        overlay->panelLayout()->addWidget(message);
        overlay->panelLayout()->addWidget(gotIt, 0, Qt::AlignRight);
        overlay->open();
        gotIt->setFocus();
        // Suspends until the overlay is finished, which the button and both Enter shortcuts bring
        // about through done(1). The result is not looked at.
        co_await overlay->exec();
        shown = true;  // however it was closed
    } catch (const std::exception& e) {
        logLine(QStringLiteral("DesktopHideTipScope tip failed: ") + QString::fromUtf8(e.what()));
    }
    // The scope may have gone while the tip was open, so its flag is reached through self. The
    // acknowledgement needs only the service and is sent either way.
    if (self) {
        self->tipDialogShowing_ = false;
    }
    shell.acknowledgeHideToBackgroundTip(shown);
}

// --- the host ---

DesktopShellHost::DesktopShellHost(QWidget* child, QWidget* parent)
    : QWidget(parent), query_(std::make_shared<QuickSearchQueryText>()) {
    setObjectName(QStringLiteral("desktopShellHost"));
    layers_ = new QStackedLayout(this);
    layers_->setContentsMargins(0, 0, 0, 0);
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("quickSearchOverlay"));
    overlay_->setAutoFillBackground(true);
    auto* overlayLayout = new QVBoxLayout(overlay_);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    layers_->addWidget(overlay_);
    // Comes after the overlay has been added to the layers, since setChild may make it the current
    // layer.
    setChild(child);

    DesktopShellService& shell = DesktopShellService::instance();
    startDetached(shell.ensureHotkeyRegistered(), QStringLiteral("DesktopShellHost hot key"));
    connect(&shell, &DesktopShellService::quickSearchRequested, this, [this]() {
        startDetached(openQuickSearch(), QStringLiteral("DesktopShellHost open"));
    });
    connect(&shell, &DesktopShellService::forceCloseQuickSearchRequested, this,
            &DesktopShellHost::onForceClose);
    // Locked while the search is open: the search and its titles go at once, and the lock is
    // asked again (without a PIN there is nothing to ask, and the search comes back).
    LockService::onLockStateChanged(this, [this](bool locked) {
        // When the unlock panel is already showing, a further lock signal changes nothing and must
        // not replace it.
        if (locked && quickSearchOpen_ && !quickSearchNeedsUnlock_) {
            // Set before the rebuild, which reads it to choose the panel. The titles are thus
            // covered before the lock's answer arrives.
            quickSearchNeedsUnlock_ = true;
            rebuildOverlay();
            startDetached(checkQuickSearchUnlock(), QStringLiteral("DesktopShellHost locked"));
        }
    });
    if (shell.consumePendingQuickSearch()) {
        // A press during start-up: served once the host has been drawn.
        QTimer::singleShot(0, this, [this]() {
            startDetached(openQuickSearch(), QStringLiteral("DesktopShellHost open"));
        });
    }
    QTimer::singleShot(0, this, [this]() { applyTrayLabels(); });
}

DesktopShellHost::~DesktopShellHost() = default;

// The host owns its child: the previous one is deleted here, so pass a different widget, or null
// to leave the host without pages.
void DesktopShellHost::setChild(QWidget* child) {
    if (child_) {
        layers_->removeWidget(child_);
        delete child_.data();
    }
    child_ = child;
    if (child) {
        layers_->insertWidget(0, child);
    }
    // An open search stays in front when the pages are exchanged. Without a child the overlay is
    // the only layer left to show.
    layers_->setCurrentWidget(quickSearchOpen_ || !child ? overlay_ : child);
}

QString DesktopShellHost::queryText() const {
    return query_->text;
}

// Makes a fresh panel from the current flags, so callers set the flags first. The old panel is
// deleted later rather than now, because the call can come from one of its own callbacks.
void DesktopShellHost::rebuildOverlay() {
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = nullptr;
    if (!quickSearchOpen_) {
        if (child_) {
            layers_->setCurrentWidget(child_);
        }
        return;
    }
    // The panel keeps this callback, so it checks that the host still exists before using it.
    const auto close = [self = QPointer<DesktopShellHost>(this)]() {
        if (self) {
            startDetached(self->closeQuickSearch(), QStringLiteral("DesktopShellHost close"));
        }
    };
    if (quickSearchNeedsUnlock_) {
        auto* unlock = new QuickSearchUnlockPanel(
            close, [this]() { onQuickSearchUnlocked(); }, overlay_);
        unlock->setStoreUnreadable(quickSearchStoreUnreadable_);
        connect(unlock, &QuickSearchUnlockPanel::retryRequested, this, [this]() {
            startDetached(checkQuickSearchUnlock(), QStringLiteral("DesktopShellHost retry"));
        });
        panel_ = unlock;
    } else {
        // The query text is shared with each search panel in turn and belongs to the host, so it
        // outlasts any one panel.
        panel_ = new QuickPasswordSearchPanel(close, query_, overlay_);
    }
    overlay_->layout()->addWidget(panel_);
    layers_->setCurrentWidget(overlay_);
    panel_->show();
}

QCoro::Task<> DesktopShellHost::openQuickSearch() {
    QPointer<DesktopShellHost> self(this);
    DesktopShellService& shell = DesktopShellService::instance();
    shell.clearPendingQuickSearch();
    // A request while the search is already open keeps the present panel, but still presents the
    // window and asks the lock again.
    if (!quickSearchOpen_) {
        quickSearchOpen_ = true;
        // Assumes that an unlock is needed until the lock has answered, so the search is never
        // shown first and covered afterwards.
        quickSearchNeedsUnlock_ = true;
        quickSearchStoreUnreadable_ = false;
        rebuildOverlay();
    }
    std::exception_ptr failure;
    try {
        co_await shell.presentQuickSearchWindow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("presentQuickSearchWindow failed: ") +
                    QString::fromUtf8(e.what()));
        } catch (...) {
            logLine(QStringLiteral("presentQuickSearchWindow failed: unknown error"));
        }
        // Without its window the search counts as closed, and the pages come back. The unreadable
        // flag needs no reset here, as the next opening clears it.
        if (self) {
            self->quickSearchOpen_ = false;
            self->quickSearchNeedsUnlock_ = false;
            self->rebuildOverlay();
        }
        co_return;
    }
    if (self) {
        co_await self->checkQuickSearchUnlock();
    }
}

QCoro::Task<> DesktopShellHost::checkQuickSearchUnlock() {
    QPointer<DesktopShellHost> self(this);
    const LockService::UnlockRequirement need = co_await LockService::unlockRequirement();
    // The search may have been closed during the wait; a late answer must not bring a panel back.
    if (!self || !self->quickSearchOpen_) {
        co_return;
    }
    // An unreadable store counts as needing an unlock. StoreUnreadable therefore sets both flags,
    // NotRequired clears both, and any other answer sets only needsUnlock.
    const bool needsUnlock = need != LockService::UnlockRequirement::NotRequired;
    quickSearchStoreUnreadable_ = need == LockService::UnlockRequirement::StoreUnreadable;
    // The panel is replaced only when its kind changes. If the unlock panel stays, it is kept with
    // whatever it holds and only told about the store; if the search stays, the cast gives null
    // and nothing happens.
    if (needsUnlock != quickSearchNeedsUnlock_) {
        quickSearchNeedsUnlock_ = needsUnlock;
        rebuildOverlay();
    } else if (auto* unlock = qobject_cast<QuickSearchUnlockPanel*>(panel_.data())) {
        unlock->setStoreUnreadable(quickSearchStoreUnreadable_);
    }
}

QCoro::Task<> DesktopShellHost::closeQuickSearch() {
    if (!quickSearchOpen_) {
        co_return;
    }
    QPointer<DesktopShellHost> self(this);
    // The pages remain covered until the window has been dismissed. Should this throw, the flags
    // keep their values and the search stays open.
    co_await DesktopShellService::instance().dismissQuickSearchWindow();
    if (self) {
        self->quickSearchOpen_ = false;
        self->quickSearchNeedsUnlock_ = false;
        self->quickSearchStoreUnreadable_ = false;
        self->rebuildOverlay();
    }
}

void DesktopShellHost::onQuickSearchUnlocked() {
    LockService::resetUnlockTimer();
    LockService::notifyUnlocked();
    quickSearchNeedsUnlock_ = false;
    quickSearchStoreUnreadable_ = false;
    // Replaced after the unlock panel's own step has finished.
    QTimer::singleShot(0, this, [this]() {
        // Tested again because the search may have been closed, or locked once more, before the
        // timer fired.
        if (quickSearchOpen_ && !quickSearchNeedsUnlock_) {
            rebuildOverlay();
        }
    });
}

// Unlike closeQuickSearch, this does not ask the service to dismiss the window: it only puts the
// host's own view back, and does so before returning.
void DesktopShellHost::onForceClose() {
    quickSearchOpen_ = false;
    quickSearchNeedsUnlock_ = false;
    quickSearchStoreUnreadable_ = false;
    rebuildOverlay();
}

void DesktopShellHost::applyTrayLabels() {
    const AppLocalizations* texts = nullptr;
    try {
        // When the texts cannot be had, the labels stay as they are; the next language change
        // tries again.
        texts = &l10n(this);
    } catch (const std::logic_error&) {
        return;
    }
    // The labels carry no keys, so their order is what tells them apart and must match what
    // updateTrayLabels expects.
    const QStringList labels = {
        texts->trayShowWindow(), texts->trayQuickSearch(), texts->trayQuit(),
        texts->trayAutoStart(),
        texts->trayHotkeyTaken(QString::fromLatin1(DesktopShellService::kHotkeyText))};
    if (labels == trayLabels_) {
        return;
    }
    // Remembered when the update is sent, not when it ends, so a second call meanwhile with equal
    // labels sends nothing.
    trayLabels_ = labels;
    startDetached(DesktopShellService::instance().updateTrayLabels(labels),
                  QStringLiteral("DesktopShellHost tray labels"));
}

void DesktopShellHost::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        applyTrayLabels();
        // The panel follows the language: a new one (the unlock starts over, the search reads
        // the vault again).
        if (quickSearchOpen_) {
            // If the search closes before this runs, the rebuild merely shows the pages.
            QTimer::singleShot(0, this, [this]() { rebuildOverlay(); });
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace app
