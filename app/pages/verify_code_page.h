// The e-mail code page: the sign-in page puts it in its own place when the account server asks
// for an e-mailed code. It asks for a code as soon as it opens, takes the code (Enter signs in),
// offers a resend after a 60-second countdown, and replaces itself with a new navigation shell
// once signed in. Its back arrow, Escape and Alt+Left (or a keyboard's Back key) put the sign-in
// page in its place again, so a user whose code never comes is not held there; not while a sign-in
// with the code is under way.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "page_models/verify_code_page_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace app {

class BusyIndicator;

class VerifyCodePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 768;
    static constexpr int kMaxCodeLength = 6;

    // `email`: the address the sign-in page trimmed.
    explicit VerifyCodePage(QString email, QWidget* parent = nullptr);

    VerifyCodePageModel* model() const { return model_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* verifyButton() const { return verify_; }
    QPushButton* resendButton() const { return resend_; }
    QToolButton* backButton() const { return back_; }

    void handleVerify();
    void sendVerificationCode();
    // Back to the sign-in page, in this page's place.
    void backToSignIn();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> verify(QPointer<VerifyCodePage> page);
    static QCoro::Task<> requestCode(QPointer<VerifyCodePage> page);
    void retranslate();
    bool focusedOnce_ = false;
    void refresh();

    VerifyCodePageModel* model_;
    QWidget* column_;
    QToolButton* back_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* address_;
    QLabel* codeLabel_;
    QLineEdit* code_;
    QPushButton* verify_;
    BusyIndicator* verifyRing_;
    QLabel* didNotReceive_;
    QPushButton* resend_;
    BusyIndicator* resendRing_;
};

}  // namespace app
