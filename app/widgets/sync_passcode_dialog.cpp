/*
 * Asks for a passcode in a dialog and returns it through a coroutine, or nothing when the user
 * cancels. The buttons, Enter in the field and Escape all go through closeWith, which stores the
 * first answer and closes the dialog on a later turn of the event loop. The result is 1 with a
 * passcode and 0 without. ask copies the answer out when the dialog reports that it has finished.
 */
#include "widgets/sync_passcode_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "page_models/sync_page_model.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/page_cards.h"
#include "widgets/secret_line_edit.h"

namespace app {

SyncPasscodeDialog::SyncPasscodeDialog(QWidget* context)
    : AppDialog(context, l10n(context).syncEnterTargetPasscode()) {
    setObjectName(QStringLiteral("SyncPasscodeDialog"));
    setDismissible(false);
    const AppLocalizations& t = l10n(context);
    const AppTheme& theme = AppTheme::lightTheme();

    auto* content = new QWidget(panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* subtitle = wrappingLabel(t.syncEnterPasscodeSubtitle(), 14, content, QFont::Normal,
                                     theme.onSurfaceVariant);
    subtitle->setObjectName(QStringLiteral("syncPasscodeSubtitle"));
    column->addWidget(subtitle);
    // A secret field: nothing typed ever becomes the X selection or reaches the clipboard.
    auto* field = new SecretLineEdit(content);
    field_ = field;
    field_->setObjectName(QStringLiteral("syncPasscodeField"));
    field_->setAccessibleName(t.syncEnterTargetPasscode());
    field_->setAccessibleDescription(t.syncEnterPasscodeSubtitle());
    field_->setEchoMode(QLineEdit::Password);
    field_->setMaxLength(6);
    field_->setPlaceholderText(QStringLiteral("••••••"));
    // These hints only advise an input method and do not restrict what can be typed, so the text
    // is still checked when the user confirms.
    field_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // On focus the border grows by 1 px and the padding shrinks by 1 (1 + 8 = 2 + 7), so the text
    // does not shift.
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 8px 10px; "
                       "font-size: 18px; letter-spacing: 4px; lineedit-password-character: 8226; }"
                       "QLineEdit:focus { border: 2px solid %2; padding: 7px 9px; }")
            .arg(theme.outline.name(), theme.seed.name()));
    column->addWidget(field_);
    field_->installEventFilter(this);
    setContent(content);

    cancel_ = AppStyle::button(AppStyle::Button::Text, t.commonCancel(), panel());
    cancel_->setObjectName(QStringLiteral("syncPasscodeCancel"));
    connect(cancel_, &QPushButton::clicked, this, [this]() { closeWith(std::nullopt); });
    addCustomButton(cancel_);
    ok_ = AppStyle::button(AppStyle::Button::Primary, t.syncSuccessOk(), panel());
    ok_->setObjectName(QStringLiteral("syncPasscodeOk"));
    connect(ok_, &QPushButton::clicked, this, [this]() {
        // Text that fails this test makes the click do nothing: the dialog stays open with the
        // input kept.
        if (SyncPageModel::passcodeOkAccepts(field_->text())) {
            closeWith(field_->text());
        }
    });
    addCustomButton(ok_);
    setTabOrder(field_, cancel_);
    setTabOrder(cancel_, ok_);
}

// This body runs before the base class deletes the child widgets, so field_ can still be used
// here.
SyncPasscodeDialog::~SyncPasscodeDialog() {
    // The typed PIN goes with its undo history.
    field_->setText(QString());
}

QCoro::Task<std::optional<QString>> SyncPasscodeDialog::ask(QWidget* context) {
    auto* dialog = new SyncPasscodeDialog(context);
    dialog->open();
    dialog->field_->setFocus();
    // Lives in the coroutine's frame, so the reference the handler below captures stays valid
    // while this function is suspended.
    std::optional<QString> passcode;
    // The answer is taken while the dialog still exists: it is gone once exec() resumes.
    connect(dialog, &ModalOverlay::finished, dialog,
            [dialog, &passcode](int) { passcode = dialog->passcode_; });
    const int result = co_await dialog->exec();
    // A closing with any result other than 1 counts as a cancel.
    if (result != 1) {
        co_return std::nullopt;
    }
    co_return passcode;
}

void SyncPasscodeDialog::closeWith(std::optional<QString> passcode) {
    // Closing is delayed, so a second click or key press can arrive in between; the first answer
    // stands.
    if (closing_) {
        return;
    }
    closing_ = true;
    passcode_ = std::move(passcode);
    // Read from the member, since the parameter has been moved from. The timer below is tied to
    // the dialog, so it does not fire once the dialog is destroyed.
    const int result = passcode_ ? 1 : 0;
    // On the frame after the press, as every closing of this dialog.
    QTimer::singleShot(0, this, [this, result]() { done(result); });
}

bool SyncPasscodeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter in the field counts characters only; the receiver judges them.
            if (SyncPageModel::passcodeEnterAccepts(field_->text())) {
                closeWith(field_->text());
            }
            // Enter is consumed even when the text is refused, so it cannot go on to press a
            // button of the dialog.
            return true;
        }
    }
    return AppDialog::eventFilter(watched, event);
}

void SyncPasscodeDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeWith, so that Escape gives the same result as Cancel and cannot
        // override an answer already given.
        closeWith(std::nullopt);
        event->accept();
        return;
    }
    AppDialog::keyPressEvent(event);
}

}  // namespace app
