// The authenticator's sheets: the view of one account, the editor, the review of a multi-account
// import, the vault entry picker and the toolbar tips. Each rises from the bottom of the window
// over the page, answers one thing, and keeps its logic in the sheet models it drives.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

#include "models/totp_account_draft.h"
#include "models/totp_item.h"
#include "page_models/totp_sheet_models.h"
#include "services/totp_notice.h"
#include "widgets/modal_overlay.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace app {

class TotpCountdownBar;

// --- View sheet ---

class TotpViewSheet : public BottomSheet {
    Q_OBJECT
public:
    TotpViewSheet(QWidget* context, const TotpItem& item);

    // Shows the account; true when the user asked to edit it, false when the sheet was closed
    // (its close button, Escape, a click outside).
    static QCoro::Task<bool> show(QWidget* context, TotpItem item);

    TotpViewModel* model() const { return model_; }
    QLabel* codeLabel() const { return code_; }
    QLabel* remainingLabel() const { return remaining_; }
    TotpCountdownBar* countdown() const { return bar_; }
    QLineEdit* secretBox() const { return secret_; }
    QToolButton* revealSecretButton() const { return revealSecret_; }
    QToolButton* copySecretButton() const { return copySecret_; }
    QToolButton* copyCodeButton() const { return copyCode_; }
    QPushButton* editButton() const { return edit_; }
    QList<QLabel*> nameBoxes() const { return names_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void showCode();
    void setSecretHidden(bool hidden);
    static QCoro::Task<> copy(QPointer<TotpViewSheet> sheet, bool secret);

    TotpViewModel* model_;
    bool secretHidden_ = true;
    QTimer timer_;
    QLabel* title_;
    QToolButton* close_;
    QList<QLabel*> nameCaptions_;
    QList<QLabel*> names_;
    QLabel* codeCaption_;
    QLabel* code_;
    QToolButton* copyCode_;
    TotpCountdownBar* bar_;
    QLabel* remaining_;
    QLabel* secretCaption_;
    QLineEdit* secret_;
    QToolButton* revealSecret_;
    QToolButton* copySecret_;
    QPushButton* edit_;
};

// --- Editor sheet ---

class TotpEditorSheet : public BottomSheet {
    Q_OBJECT
public:
    TotpEditorSheet(QWidget* context, std::optional<TotpItem> existing);

    // Shows the form; true after a save, link, unlink or delete.
    static QCoro::Task<bool> open(QWidget* context, std::optional<TotpItem> existing);

    TotpEditorModel* model() const { return model_; }
    QLineEdit* issuerField() const { return issuer_; }
    QLineEdit* labelField() const { return label_; }
    QLineEdit* secretField() const { return secret_; }
    QToolButton* revealSecretButton() const { return revealSecret_; }
    QToolButton* copySecretButton() const { return copySecret_; }
    QPushButton* generateButton() const { return generate_; }
    QPushButton* importButton() const { return import_; }
    QLabel* previewCode() const { return previewCode_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* linkButton() const { return link_; }
    QPushButton* unlinkButton() const { return unlink_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void showPreview();
    void setSecretText(const QString& text);
    static QCoro::Task<> loadSecret(QPointer<TotpEditorSheet> sheet);
    // After an operation: closes the sheet when it was done, else says why nothing was stored
    // (the error line says it for an unusable secret).
    void finish(bool done);
    static QCoro::Task<> save(QPointer<TotpEditorSheet> sheet);
    static QCoro::Task<> link(QPointer<TotpEditorSheet> sheet);
    static QCoro::Task<> unlink(QPointer<TotpEditorSheet> sheet);
    static QCoro::Task<> remove(QPointer<TotpEditorSheet> sheet);
    static QCoro::Task<> generate(QPointer<TotpEditorSheet> sheet);
    static QCoro::Task<> copySecret(QPointer<TotpEditorSheet> sheet);
    static QCoro::Task<> importFile(QPointer<TotpEditorSheet> sheet);

    TotpEditorModel* model_;
    bool obscured_ = true;
    QTimer timer_;
    QLabel* title_;
    QToolButton* close_;
    QLabel* issuerCaption_;
    QLineEdit* issuer_;
    QLabel* labelCaption_;
    QLineEdit* label_;
    QLabel* secretCaption_;
    QLineEdit* secret_;
    QToolButton* revealSecret_;
    QToolButton* copySecret_;
    QPushButton* generate_;
    QPushButton* import_;
    QWidget* preview_;
    QLabel* previewCaption_;
    QLabel* previewCode_;
    QLabel* previewRemaining_;
    QLabel* error_;
    QLabel* linkedTo_ = nullptr;
    QPushButton* link_ = nullptr;
    QPushButton* unlink_ = nullptr;
    QPushButton* save_;
    QPushButton* delete_ = nullptr;
};

// --- Import review ---

class TotpImportReviewSheet : public BottomSheet {
    Q_OBJECT
public:
    // `skipped`: the accounts of the same source that were left out, one notice per reason,
    // said above the list.
    TotpImportReviewSheet(QWidget* context, QList<TotpAccountDraft> drafts,
                          QList<TotpNotice> skipped = {});

    // The ticked drafts in the order given (possibly none), or nothing when dismissed.
    static QCoro::Task<std::optional<QList<TotpAccountDraft>>> ask(QWidget* context,
                                                                   QList<TotpAccountDraft> drafts,
                                                                   QList<TotpNotice> skipped = {});

    QList<TotpAccountDraft> selected() const;
    QList<QCheckBox*> checks() const { return checks_; }
    // One line per reason for which accounts were left out.
    QList<QLabel*> skippedLines() const { return skippedLines_; }
    QPushButton* importButton() const { return import_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QList<TotpAccountDraft> drafts_;
    QList<TotpNotice> skipped_;
    QList<QCheckBox*> checks_;
    QList<QLabel*> skippedLines_;
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* import_;
};

// --- Vault entry picker ---

class VaultEntryPickerSheet : public BottomSheet {
    Q_OBJECT
public:
    VaultEntryPickerSheet(QWidget* context, QList<VaultEntryChoice> entries);

    // The vault's titled entries to link an account to: the chosen one, or nothing (dismissed,
    // or no entries, which is said in a snack bar).
    static QCoro::Task<std::optional<VaultEntryChoice>> pick(QWidget* context);

    QLineEdit* searchField() const { return search_; }
    const QList<VaultEntryChoice>& shown() const { return shown_; }
    QList<QWidget*> rows() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void retranslate();

    QList<VaultEntryChoice> entries_;
    QList<VaultEntryChoice> shown_;
    QString query_;
    QLabel* title_;
    QLineEdit* search_;
    QAction* clear_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* noResults_;
    QLabel* noResultsTitle_;
    QLabel* noResultsSubtitle_;
};

// --- Toolbar tips ---

class TotpToolbarTipsSheet : public BottomSheet {
    Q_OBJECT
public:
    explicit TotpToolbarTipsSheet(QWidget* context);
    static QCoro::Task<> show(QWidget* context);
};

}  // namespace app
