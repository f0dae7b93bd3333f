/*
 * Reports how a sync ended, in a dialog with one OK button. showSuccess and showError each create
 * the dialog, open it and suspend until it has closed. They share one private constructor, whose
 * success flag picks the object name and whether the dialog is dismissible.
 */
#include "widgets/sync_dialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "l10n/app_localizations.h"
#include "page_models/sync_page_model.h"
#include "widgets/localization_scope.h"
#include "widgets/page_cards.h"

namespace app {

SyncResultDialog::SyncResultDialog(QWidget* context, const QString& title, const QString& message,
                                   bool success)
    : AppDialog(context, title) {
    setObjectName(success ? QStringLiteral("syncSuccessDialog")
                          : QStringLiteral("syncErrorDialog"));
    setDismissible(!success);
    QLabel* text = wrappingLabel(message, 15, panel());
    text->setObjectName(QStringLiteral("syncDialogMessage"));
    setContent(text);
    // The 1 is also what keyPressEvent passes to done() for Escape; keep the two equal.
    QPushButton* ok = addButton(l10n(context).syncSuccessOk(), 1, true);
    ok->setObjectName(QStringLiteral("syncDialogOk"));
}

QString SyncResultDialog::statsText(const AppLocalizations& texts, const SyncResult& result) {
    return texts.syncSuccessStats(result.categoryCount, result.entryCount,
                                  SyncPageModel::kilobytes(result.dataLength));
}

// The result is taken by value, so the coroutine's frame owns it. The context and its texts are
// used only before the wait, and are not touched after the dialog closes.
QCoro::Task<> SyncResultDialog::showSuccess(QWidget* context, SyncResult result) {
    const AppLocalizations& texts = l10n(context);
    auto* dialog =
        new SyncResultDialog(context, texts.syncSuccessTitle(), statsText(texts, result), true);
    dialog->open();
    co_await dialog->exec();
}

QCoro::Task<> SyncResultDialog::showError(QWidget* context, QString message) {
    auto* dialog = new SyncResultDialog(context, l10n(context).syncErrorTitle(), message, false);
    dialog->open();
    co_await dialog->exec();
}

void SyncResultDialog::keyPressEvent(QKeyEvent* event) {
    // A message with one button: Escape closes it like the button, also the success one that a
    // stray click outside leaves standing.
    if (event->key() == Qt::Key_Escape) {
        done(1);
        // Accepting the event keeps Escape from travelling on to a parent widget.
        event->accept();
        return;
    }
    AppDialog::keyPressEvent(event);
}

}  // namespace app
