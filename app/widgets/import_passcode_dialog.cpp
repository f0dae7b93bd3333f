/*
 * Asks for a PIN in a modal dialog and hands the answer back as a coroutine result. The static
 * entry point builds the dialog, puts the focus in the field and waits; the dialog ends with 1
 * when the typed text equals the expected PIN and with 0 on cancel or Escape, and only 1 counts as
 * confirmed. Each edit by the user first passes a filter that leaves at most six ASCII digits, so
 * the comparison works on filtered text. The field is a line edit of its own that holds back
 * selections and copies.
 */
#include "widgets/import_passcode_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/page_cards.h"
#include "widgets/snack_bar.h"

namespace app {

namespace {

// The PIN field: no selection ever becomes the X11 PRIMARY selection (readable by every
// program), and no copy, cut, menu or drag takes the digits out, also while they are shown.
class PinField : public QLineEdit {
public:
    explicit PinField(QWidget* parent) : QLineEdit(parent) {
        setDragEnabled(false);
        // The digit hint only suits on-screen keyboards; letters from a real keyboard or the
        // clipboard still arrive and are removed by keepDigits.
        setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Copy and cut end here, before the base class can act on them. All other keys go on to
        // it, including those that extend the selection.
        if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        // Has to follow the base call: a selection made with the keyboard, such as Shift with an
        // arrow key, is offered as PRIMARY inside it.
        dropPrimary();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The base class offers the selection as PRIMARY here.
        if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
            // Without the base call a selection made by dragging stays visible in the field but is
            // not offered. The middle button is held back too, so it does not paste PRIMARY into
            // the field.
            event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLineEdit::mouseDoubleClickEvent(event);
        dropPrimary();
    }
    // Accepting the event without showing a menu also keeps it from travelling on to the parent
    // widgets.
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

private:
    void dropPrimary() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Platforms without a mouse selection skip this. The ownership test leaves a selection
        // that belongs to another program untouched.
        if (clipboard->supportsSelection() && clipboard->ownsSelection()) {
            clipboard->clear(QClipboard::Selection);
        }
    }
};

}  // namespace

ImportPasscodeDialog::ImportPasscodeDialog(QWidget* context, QString expectedPasscode)
    : AppDialog(context, l10n(context).settingsImportVerifyPasscodeTitle()),
      expected_(std::move(expectedPasscode)) {
    setObjectName(QStringLiteral("ImportPasscodeDialog"));
    setDismissible(false);
    const AppLocalizations& t = l10n(context);
    const AppTheme& theme = AppTheme::lightTheme();

    auto* content = new QWidget(panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(wrappingLabel(t.settingsImportVerifyPasscodeMessage(), 14, content,
                                    QFont::Normal, theme.onSurfaceVariant));
    QLabel* label =
        AppStyle::label(t.settingsImportVerifyPasscodeFieldLabel(), 13, content, QFont::DemiBold);
    column->addWidget(label);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    field_ = new PinField(content);
    field_->setObjectName(QStringLiteral("importPasscodeField"));
    field_->setAccessibleName(t.settingsImportVerifyPasscodeFieldLabel());
    // The focused border is one pixel thicker and the padding one pixel smaller, so the text does
    // not move: 1 + 8 equals 2 + 7 vertically, and 1 + 10 equals 2 + 9 horizontally.
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 8px 10px; "
                       "font-size: 18px;"
                       " letter-spacing: 4px; lineedit-password-character: 8226; }"
                       "QLineEdit:focus { border: 2px solid %2; padding: 7px 9px; }")
            .arg(theme.outline.name(), theme.seed.name()));
    label->setBuddy(field_);
    row->addWidget(field_, 1);
    // The tooltip stays empty here because setObscured fills in icon, tooltip and accessible name
    // below.
    eye_ = AppStyle::iconButton(QStringLiteral("visibility"), QString(), content);
    eye_->setObjectName(QStringLiteral("importPasscodeEye"));
    row->addWidget(eye_);
    column->addLayout(row);
    setContent(content);

    cancel_ = AppStyle::button(AppStyle::Button::Text, t.importPasscodeCancelButton(), panel());
    cancel_->setObjectName(QStringLiteral("importPasscodeCancel"));
    connect(cancel_, &QPushButton::clicked, this, [this]() { done(0); });
    addCustomButton(cancel_);
    confirm_ = AppStyle::button(AppStyle::Button::Primary, t.settingsImportVerifyPasscodeConfirm(),
                                panel());
    confirm_->setObjectName(QStringLiteral("importPasscodeConfirm"));
    connect(confirm_, &QPushButton::clicked, this, &ImportPasscodeDialog::tryVerify);
    addCustomButton(confirm_);

    // textEdited reports changes by the user only, so the setText calls in keepDigits and in the
    // destructor do not trigger the filter again.
    connect(field_, &QLineEdit::textEdited, this, &ImportPasscodeDialog::keepDigits);
    connect(field_, &QLineEdit::returnPressed, this, &ImportPasscodeDialog::tryVerify);
    connect(eye_, &QToolButton::clicked, this, [this]() { setObscured(!obscure_); });
    // Needs both field_ and eye_, so it comes after they are created.
    setObscured(true);
    setTabOrder(field_, eye_);
    setTabOrder(eye_, cancel_);
    setTabOrder(cancel_, confirm_);
}

// This body runs before the base classes delete the child widgets, so field_ is still valid here.
ImportPasscodeDialog::~ImportPasscodeDialog() {
    // The typed digits go with their undo history.
    field_->setText(QString());
}

QCoro::Task<bool> ImportPasscodeDialog::ask(QWidget* context, QString expectedPasscode) {
    auto* dialog = new ImportPasscodeDialog(context, std::move(expectedPasscode));
    dialog->open();
    dialog->field_->setFocus();
    // The dialog pointer is not touched after the wait, as the dialog may be gone by then.
    co_return (co_await dialog->exec()) == 1;
}

void ImportPasscodeDialog::setObscured(bool obscure) {
    obscure_ = obscure;
    field_->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while hidden (press to show), a crossed-out one while shown.
    AppStyle::setIcon(eye_,
                      obscure ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                      AppTheme::lightTheme().onSurfaceVariant);
    // Looked up from the dialog itself, because later toggles run long after the constructor's
    // context reference is out of reach.
    const AppLocalizations& t = l10n(this);
    const QString action = obscure ? t.vaultShowPasswordTooltip() : t.vaultHidePasswordTooltip();
    eye_->setToolTip(action);
    eye_->setAccessibleName(action);
}

// Keeps the first six digits in their order: pasting "12a3-45678" leaves "123456".
void ImportPasscodeDialog::keepDigits() {
    const QString typed = field_->text();
    QString digits;
    for (const QChar c : typed) {
        // The explicit range admits ASCII digits only; QChar::isDigit would also let through
        // digits of other scripts, which could not equal an ASCII PIN.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 6) {
            digits.append(c);
        }
    }
    // setText clears the undo history and moves the cursor to the end, so clean input is left
    // alone. Otherwise the cursor is put back, limited to the new length: "12a" with the cursor at
    // 3 becomes "12" with the cursor at 2.
    if (digits != typed) {
        const int cursor = std::min<int>(field_->cursorPosition(), int(digits.size()));
        field_->setText(digits);
        field_->setCursorPosition(cursor);
    }
}

void ImportPasscodeDialog::tryVerify() {
    // An exact string comparison, so an expected PIN longer than six characters or with anything
    // but ASCII digits can never match.
    if (field_->text() == expected_) {
        done(1);
        return;
    }
    SnackBar::show(this, l10n(this).settingsImportVerifyPasscodeMismatch());
}

void ImportPasscodeDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        done(0);
        event->accept();
        return;
    }
    AppDialog::keyPressEvent(event);
}

}  // namespace app
