// The desktop shell's views around the pages. From the outside: the hide tip scope, which shows
// the tip "Still running in the background" when the desktop shell asks for it; then the host,
// which lays the quick-search window's content over the pages while the main window serves as
// the quick-search window (the unlock panel while the lock is due, else the search), and keeps
// the tray menu in the current language.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "widgets/wrapper_view.h"

class QStackedLayout;

namespace app {

struct QuickSearchQueryText;

class DesktopHideTipScope : public WrapperView {
    Q_OBJECT
public:
    explicit DesktopHideTipScope(QWidget* child, QWidget* parent = nullptr);

    bool tipDialogShowing() const { return tipDialogShowing_; }

private:
    QCoro::Task<> showHideToBackgroundTip();

    bool tipDialogShowing_ = false;
};

class DesktopShellHost : public QWidget {
    Q_OBJECT
public:
    explicit DesktopShellHost(QWidget* child, QWidget* parent = nullptr);
    ~DesktopShellHost() override;

    QWidget* child() const { return child_; }
    void setChild(QWidget* child);

    bool quickSearchOpen() const { return quickSearchOpen_; }
    bool quickSearchNeedsUnlock() const { return quickSearchNeedsUnlock_; }
    // The panel in the overlay while quick search is open, else null.
    QWidget* overlayPanel() const { return panel_; }
    QString queryText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> openQuickSearch();
    QCoro::Task<> closeQuickSearch();
    // Asks the lock whether the PIN is needed and shows the panel that follows.
    QCoro::Task<> checkQuickSearchUnlock();
    void onQuickSearchUnlocked();
    void onForceClose();
    void applyTrayLabels();
    void rebuildOverlay();

    QStackedLayout* layers_;
    QPointer<QWidget> child_;
    QWidget* overlay_;
    QPointer<QWidget> panel_;
    bool quickSearchOpen_ = false;
    bool quickSearchNeedsUnlock_ = false;
    // The lock's answer was that the secure store cannot be read.
    bool quickSearchStoreUnreadable_ = false;
    QStringList trayLabels_;
    std::shared_ptr<QuickSearchQueryText> query_;
};

}  // namespace app
