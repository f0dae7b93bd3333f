// The lock gate around the pages. While it makes its first decision it shows a progress page;
// then either its child (the root route stack with the navigation shell) or the lock screen,
// asking for a new PIN until one exists and for the PIN when the lock is due. It decides at
// start, whenever the program returns to the foreground and on every lock-state event; it has
// no timer of its own.
//
// The child is only hidden while the gate is locked, so nothing typed or opened in the pages is
// lost; dialogs and sheets over the root view are closed when the gate locks, so nothing of the
// program can be seen or used until it unlocks.
//
// The lock holds: once the lock screen asks for the PIN (lock-now, or the five minutes), only a
// correct PIN or the desktop's check of the user opens it; neither a return to the foreground nor
// turning auto-lock off does (that only stops later time-based locks). When the secure store
// cannot be read, a due lock stays shut and the lock screen says why and offers to try again;
// nothing reads the store again by itself, so a dismissed keyring prompt does not come back on
// its own.
//
// When the gate is shown again (the window comes back from the tray, the hot key, a second
// start) and the lock is or may be due, the lock screen is put in place while the gate is being
// shown, before the window's first frame; the full decision follows and opens it again only
// when the lock turns out not to be due.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models/vo/settings/settings_vo.h"
#include "services/lock_service.h"

class QStackedLayout;

namespace app {

class LockScreen;

class LockWrapper : public QWidget {
    Q_OBJECT
public:
    explicit LockWrapper(QWidget* child, QWidget* parent = nullptr);
    ~LockWrapper() override;

    QWidget* child() const { return child_; }
    // Replaces the child (the old one is deleted).
    void setChild(QWidget* child);

    bool isLoading() const { return isLoading_; }
    bool isLocked() const { return isLocked_; }
    bool needsSetup() const { return needsSetup_; }
    bool biometricEnabled() const { return biometricEnabled_; }
    bool autoLockEnabled() const { return autoLockEnabled_; }
    // The lock screen while one is shown, else null.
    LockScreen* lockScreen() const;
    // True while the child is what the gate shows.
    bool showsChild() const;

    // The application's lifecycle: becoming active again after it was not is a return to the
    // foreground, which decides anew. The program's own changes arrive by themselves.
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The lock screen says that the secure store cannot be read.
    bool storeUnreadable() const { return storeUnreadable_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Decision {
        std::optional<bool> isLoading;
        std::optional<bool> isLocked;
        std::optional<bool> needsSetup;
        std::optional<bool> storeUnreadable;
    };

    QCoro::Task<> initializeLockState();
    // `known`: what the secure store said of the PIN, when the caller has just read it.
    QCoro::Task<> checkLockStatus(std::optional<LockService::PinState> known = std::nullopt);
    QCoro::Task<> reloadSettingsAndCheckLock();
    QCoro::Task<> onLockStateEvent(bool locked);
    QCoro::Task<> onUnlocked();
    QCoro::Task<> retryStore();
    QCoro::Task<SecuritySettings> loadSettings();
    QCoro::Task<LockService::PinState> readPinState();
    // Put up the lock screen before the first frame when the lock is or may be due.
    void lockBeforeFirstFrame();
    // The auto-lock setting as stored now, read without waiting; on when it cannot be told.
    bool autoLockStoredNow() const;
    void apply(const Decision& decision);
    void logStoreState();
    void showPage(QWidget* page);
    void closeLayersAbove();

    QStackedLayout* stack_;
    QWidget* progress_;
    QPointer<QWidget> child_;
    QPointer<LockScreen> lockScreen_;
    QPointer<QWidget> focusBeforeLock_;

    bool isLoading_ = true;
    bool isLocked_ = false;
    bool needsSetup_ = false;
    bool biometricEnabled_ = false;
    bool autoLockEnabled_ = false;
    bool storeUnreadable_ = false;
    bool loggedStoreUnreadable_ = false;
    // The lock screen was put up when the gate was shown, before the decision that follows.
    bool provisional_ = false;
    // The last read of the secure store did not say "no PIN" (or nothing was read yet).
    bool pinMayExist_ = true;
    // The preference key the settings were last read under.
    QString settingsKey_;
    bool reloading_ = false;
    bool wasActive_ = false;
    bool leftForeground_ = false;
    QMetaObject::Connection lockStateSubscription_;
};

}  // namespace app
