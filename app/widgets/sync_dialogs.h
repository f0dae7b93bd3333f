// The outcome dialogs of the sync tab. Success: the title, the counts of this installation's
// vault after the merge and the size of what travelled, and OK; a click outside does not close
// it, Enter and Escape close it as OK does. Failure: the title and the message, and OK; a click
// outside, Enter and Escape close it.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "models/sync/sync_result.h"
#include "widgets/modal_overlay.h"

namespace app {

class AppLocalizations;

class SyncResultDialog : public AppDialog {
    Q_OBJECT
public:
    // Resumes once the dialog has closed.
    static QCoro::Task<> showSuccess(QWidget* context, SyncResult result);
    static QCoro::Task<> showError(QWidget* context, QString message);

    // The success dialog's line: the counts and the kilobytes (rounded, halves away from zero).
    static QString statsText(const AppLocalizations& texts, const SyncResult& result);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SyncResultDialog(QWidget* context, const QString& title, const QString& message, bool success);
};

}  // namespace app
