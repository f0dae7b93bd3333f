// The sync tab: this installation either receives (the local-network receiver runs and the
// page shows its pairing QR code until one sender has pushed) or sends (the other device's code
// is scanned, its lock PIN asked, and one exchange runs). Every outcome ends in the success or
// the error dialog; success switches to the vault tab. While an exchange runs, its spinner shows
// and the buttons and the method option do nothing. Choosing another tab, and the program's
// lock, stop the receiver; coming back starts nothing.
// Wider than 768 pixels the page draws the sidebar; the header and the body (at most 500 pixels
// wide, centred) scroll together.
#pragma once

#include <QCoro/QCoroTask>
#include <memory>

#include "page_models/sync_page_model.h"
#include "pages/shell_page.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace app {

class BadgeHeader;
class BusyIndicator;
class SyncQrCode;

class SyncDataPage : public ShellPage {
    Q_OBJECT
public:
    static constexpr int kBodyWidth = 500;
    static constexpr int kStatusHeightWide = 200;
    static constexpr int kStatusHeightNarrow = 150;

    // `model` for tests (a receiver on another port, scripted senders); else the program's.
    SyncDataPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                 QWidget* parent = nullptr, std::unique_ptr<SyncPageModel> model = nullptr);
    ~SyncDataPage() override;

    SyncPageModel* model() const { return model_.get(); }

    // The filled button: scanner, then the passcode, then the exchange.
    QCoro::Task<> openQrScanner();

    // For tests and the screenshots.
    QPushButton* methodOption() const { return method_; }
    QPushButton* receiveButton() const { return receive_; }
    QPushButton* scanButton() const { return scan_; }
    SyncQrCode* qrCode() const { return qr_; }
    QLabel* statusText() const { return statusText_; }
    BusyIndicator* spinner() const { return spinner_; }
    bool buttonsSideBySide() const;

protected:
    void wideLayoutChanged(bool wide) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    void retranslate();
    void arrangeButtons();
    void showNotice(const SyncPageNotice& notice);

    std::unique_ptr<SyncPageModel> model_;
    bool scanning_ = false;

    BadgeHeader* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* methodLabel_ = nullptr;
    QPushButton* method_ = nullptr;
    QStackedWidget* pairing_ = nullptr;
    QWidget* qrView_ = nullptr;
    SyncQrCode* qr_ = nullptr;
    QLabel* qrHint_ = nullptr;
    QWidget* idleView_ = nullptr;
    QLabel* clickOne_ = nullptr;
    QLabel* scanHint_ = nullptr;
    QLabel* scannerHint_ = nullptr;
    QLabel* receiverHint_ = nullptr;
    QBoxLayout* buttons_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* scan_ = nullptr;
    QWidget* status_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
    QLabel* statusText_ = nullptr;
};

}  // namespace app
