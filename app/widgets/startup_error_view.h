// What the window shows when start-up could not finish: the reason, in plain words and in the
// user's language, instead of a window that never appears.
#pragma once

#include <QLabel>
#include <QString>
#include <exception>

#include "widgets/localization_scope.h"

namespace app {

class StartupErrorView : public LocalizationScope {
    Q_OBJECT
public:
    // Why start-up stopped: the kind of failure, and the error's own words where the message
    // quotes them.
    struct Failure {
        enum class Kind {
            kNoSecretService,  // no secret service answers
            kSecretStore,      // the secret service answered with an error
            kSettings,         // the preference store could not be used
            kOther,            // any other error, with its text
            kUnknown,          // an error without a text
        };
        Kind kind = Kind::kUnknown;
        QString detail;
    };

    // `locale` must be supported.
    StartupErrorView(Failure failure, const AppLocale& locale, QWidget* parent = nullptr);

    static Failure failureFor(std::exception_ptr error);
    // The message for `failure` from `texts`.
    static QString message(const AppLocalizations& texts, const Failure& failure);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return text_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    Failure failure_;
    QLabel* title_;
    QLabel* text_;
};

}  // namespace app
