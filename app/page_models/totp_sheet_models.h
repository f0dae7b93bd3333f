// The state and operations of the authenticator's sheets, without widgets: the editor (three
// fields, a live preview, generate, copy, import from a file, link, save, delete), the view of
// one account (its live code and its secret behind a switch), and the choices of the vault entry
// picker. The sheets own their timers and dialogs and call these with what the user did.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

#include "models/totp_account_draft.h"
#include "models/totp_item.h"
#include "services/totp_notice.h"

namespace app {

// --- Editor ---

class TotpEditorModel : public QObject {
    Q_OBJECT
public:
    // `existing`: the account to edit, or none for a new one.
    explicit TotpEditorModel(std::optional<TotpItem> existing, QObject* parent = nullptr);

    const std::optional<TotpItem>& existing() const { return existing_; }
    bool isNew() const { return !existing_; }

    // The fields as the user left them; a change of the secret refreshes the preview and takes
    // the error line away (the user is answering it).
    void setLabel(const QString& text) { label_ = text; }
    void setIssuer(const QString& text) { issuer_ = text; }
    void setSecret(const QString& text);
    const QString& secret() const { return secret_; }

    // An existing account's secret for the secret field; none when it does not decrypt.
    QCoro::Task<std::optional<QString>> loadExistingSecret();

    // The preview: empty hides it. Run every second and on every change of the secret; it
    // never touches the error line.
    void updatePreview();
    const QString& previewCode() const { return previewCode_; }
    int previewRemaining() const { return previewRemaining_; }
    // The error line (totpInvalidSecret) is shown.
    bool showsError() const { return showsError_; }
    bool isSaving() const { return saving_; }

    // The algorithm, digit count and period the form computes and saves with: the edited
    // account's, a file's account's once one was imported, else SHA1, 6 and 30.
    const QString& algorithm() const { return algorithm_; }
    int digits() const { return digits_; }
    int period() const { return period_; }

    // The account the form describes and the names to store with it. Throws TotpFormatError
    // for an unusable secret (empty, not Base32, an export link, a counter-based key URI).
    struct Parsed {
        TotpAccountDraft draft;
        QString issuer;
        QString label;
    };
    Parsed parseEditorDraft() const;

    // Each answers true when the sheet is to close with true. False leaves the error line for
    // an unusable secret; a failure of the key or the store leaves a notice instead (takeFailure).
    QCoro::Task<bool> save();
    // Before the entry picker opens: false (and the error line) for an unusable secret.
    bool prepareLink();
    // Saves the form's edits and links the account to the chosen entry.
    QCoro::Task<bool> linkTo(QString category, QString title);
    QCoro::Task<bool> unlink();
    // After the user confirmed.
    QCoro::Task<bool> remove();
    // Why the last operation that answered false stored nothing, when it was not the secret:
    // kSaveFailed, kStoreUnreadable or kFailed. Taken once.
    std::optional<TotpNotice> takeFailure() { return std::exchange(failure_, std::nullopt); }

    // Generate asks first when the secret field holds something.
    bool generateNeedsConfirm() const { return !secret_.trimmed().isEmpty(); }
    static QString generate();

    // The secret field's text to the clipboard; nothing when it is empty.
    QCoro::Task<std::optional<TotpNotice>> copySecret();

    // A picked file's text (none when it could not be read). With exactly one account, `fill`
    // holds what goes into the fields (an empty issuer or label leaves its field alone) and the
    // form takes the account's algorithm, digits and period; otherwise `notice` says why not.
    struct FileImport {
        std::optional<TotpNotice> notice;
        std::optional<TotpAccountDraft> fill;
    };
    FileImport importFile(const std::optional<QString>& text, bool fromImage);

signals:
    void previewChanged();
    void errorChanged();
    void savingChanged();

private:
    void setError(bool shown);
    void setSaving(bool saving);
    // The error line for an unusable secret, else the failure to take.
    void fail(const std::exception& e, TotpNotice::Kind otherwise);
    TotpItem editedCopy(const Parsed& parsed, const QString& encryptedSecret) const;

    std::optional<TotpItem> existing_;
    QString label_;
    QString issuer_;
    QString secret_;
    QString algorithm_ = QStringLiteral("SHA1");
    int digits_ = 6;
    int period_ = 30;
    QString previewCode_;
    int previewRemaining_ = 30;
    bool showsError_ = false;
    bool saving_ = false;
    std::optional<TotpNotice> failure_;
};

// --- View sheet ---

class TotpViewModel : public QObject {
    Q_OBJECT
public:
    explicit TotpViewModel(TotpItem item, QObject* parent = nullptr);

    const TotpItem& item() const { return item_; }
    // Decrypts the secret once; a failure leaves it empty and the code at "------", 0.
    QCoro::Task<> loadSecret();
    // Every second and once the secret is there.
    void refreshCode();

    // Empty until loaded; "------" when the code cannot be made.
    const QString& code() const { return code_; }
    int remaining() const { return remaining_; }
    const QString& secret() const { return secret_; }

    QCoro::Task<std::optional<TotpNotice>> copyCode();
    QCoro::Task<std::optional<TotpNotice>> copySecret();

signals:
    void secretLoaded();
    void codeChanged();

private:
    TotpItem item_;
    QString secret_;
    QString code_;
    int remaining_ = 30;
};

// --- Vault entry picker ---

struct VaultEntryChoice {
    QString category;
    QString title;
    bool operator==(const VaultEntryChoice&) const = default;
};

class VaultEntryChoices {
public:
    VaultEntryChoices() = delete;

    // Every titled entry of the stored vault, sorted by category and then title (each
    // lower-cased); entries titled alike are listed as often as they occur. A value that does
    // not read gives what was found before the fault.
    static QList<VaultEntryChoice> load();
    // Entries whose category or title holds the trimmed query (one substring, any case).
    static QList<VaultEntryChoice> filter(const QList<VaultEntryChoice>& entries,
                                          const QString& query);
};

}  // namespace app
