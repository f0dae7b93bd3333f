// The outermost root view. At start it asks whether this version may still be used; until the
// answer comes (at most 10 seconds) the program works normally. When a newer version is
// required, everything below the gate is taken down and the required-update screen stands in
// its place for good: its only way out is the download, after which the program quits.
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

#include "services/app_update_service.h"
#include "widgets/wrapper_view.h"

class QLabel;
class QResizeEvent;
class QPushButton;

namespace app {

// The required-update screen: a card over the dimmed page with the offered version and one
// button that opens the download address.
class UpdateRequiredDialog : public QWidget {
    Q_OBJECT
public:
    // With `quitAfterOpen` the program quits once the download address has been opened.
    UpdateRequiredDialog(AppUpdateOffer offer, bool quitAfterOpen, QWidget* parent = nullptr);

    const AppUpdateOffer& offer() const { return offer_; }
    QPushButton* downloadButton() const { return download_; }

    // Opens the download address when it is an https address; when it was opened and the screen
    // quits after opening, the program quits. Anything else leaves the screen as it is.
    void openDownload();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();

    AppUpdateOffer offer_;
    bool quitAfterOpen_;
    QWidget* card_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* download_;
};

class AppUpdateGate : public WrapperView {
    Q_OBJECT
public:
    // The check for a required update; the program's is AppUpdateService::check, once the
    // start has drawn the vault (utils/start_settled.h) or two seconds have passed.
    using Check = std::function<QCoro::Task<std::optional<AppUpdateOffer>>()>;

    // The check starts at once; without one given, the program's own runs.
    explicit AppUpdateGate(QWidget* child, QWidget* parent = nullptr, Check check = {});

    // The required update, once the check has found one.
    const std::optional<AppUpdateOffer>& offer() const { return offer_; }

    // While no update is required, the child is shown. Once one is, a child handed over is
    // taken down at once.
    void setChild(QWidget* child);

private:
    QCoro::Task<> checkForRequiredUpdate(Check check);
    void applyOffer(const AppUpdateOffer& offer);

    std::optional<AppUpdateOffer> offer_;
};

}  // namespace app
