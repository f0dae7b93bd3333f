// The lock gate around the pages. While it makes its first decision it shows a progress page;
// then either its child (the root route stack with the navigation shell) or the lock screen,
// asking for a new PIN until one exists and for the PIN when the lock is due. It decides at
// start, whenever the program returns to the foreground and on every lock-state event; it has
// no timer of its own.
//
// The child is only hidden while the gate is locked, so nothing typed or opened in the pages is
// lost; dialogs and sheets over the root view are closed when the gate locks, so nothing of the
// program can be seen or used until it unlocks.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models/vo/settings/settings_vo.h"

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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Decision {
        std::optional<bool> isLoading;
        std::optional<bool> isLocked;
        std::optional<bool> needsSetup;
    };

    QCoro::Task<> initializeLockState();
    // `knownHasPin`: whether a PIN is stored, when the caller has just read it.
    QCoro::Task<> checkLockStatus(std::optional<bool> knownHasPin = std::nullopt);
    QCoro::Task<> reloadSettingsAndCheckLock();
    QCoro::Task<> onLockStateEvent(bool locked);
    QCoro::Task<> onUnlocked();
    QCoro::Task<SecuritySettings> loadSettings();
    void apply(const Decision& decision);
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
    bool wasActive_ = false;
    bool leftForeground_ = false;
    QMetaObject::Connection lockStateSubscription_;
};

}  // namespace app
