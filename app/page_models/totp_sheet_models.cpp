/*
 * Holds the logic behind three sheets: editing an account, viewing one, and picking a vault entry
 * to link. The editor turns its form into a draft in parseEditorDraft(), which save() and linkTo()
 * use before they write through TotpStore; an exception there goes to fail(), which either raises
 * the field error or fills failure_. The viewer needs loadSecret() to finish before refreshCode()
 * can make a code, and both its copy methods work from what these two left behind. The picker
 * reads the vault's stored JSON into a flat, sorted list that filter() narrows.
 */
#include "page_models/totp_sheet_models.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "page_models/totp_page_model.h"
#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "utils/log.h"
#include "utils/secure_bytes.h"

namespace app {

namespace {

using Kind = TotpNotice::Kind;

QString ErrorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

bool IsKeyUri(const QString& text) {
    return text.toLower().startsWith(QStringLiteral("otpauth"));
}

// The secret's bytes as the field shows them, one character per byte.
QString Latin1(const SecretBuffer& bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
}

// Takes the text by value: the coroutine keeps its own copy, and a code refreshed in the meantime
// does not change what is copied.
QCoro::Task<std::optional<TotpNotice>> CopySecret(QString text, Kind done) {
    try {
        co_await ClipboardService::copyPassword(text);
    } catch (const std::exception& e) {
        co_return TotpNotice{Kind::kFailed, 0, ErrorText(e)};
    }
    co_return TotpNotice{done};
}

}  // namespace

// --- Editor ---

TotpEditorModel::TotpEditorModel(std::optional<TotpItem> existing, QObject* parent)
    : QObject(parent), existing_(std::move(existing)) {
    // The secret is not filled in, as the account holds it only encrypted; loadExistingSecret()
    // decrypts it.
    if (existing_) {
        label_ = existing_->label;
        issuer_ = existing_->issuer;
        algorithm_ = existing_->algorithm;
        digits_ = existing_->digits;
        period_ = existing_->period;
    }
}

void TotpEditorModel::setSecret(const QString& text) {
    if (text == secret_) {
        return;
    }
    secret_ = text;
    setError(false);
    updatePreview();
}

QCoro::Task<std::optional<QString>> TotpEditorModel::loadExistingSecret() {
    // The text is returned and secret_ left alone, so the caller has to pass it to setSecret(). A
    // new account and a secret that cannot be decrypted both give nothing.
    if (!existing_) {
        co_return std::nullopt;
    }
    try {
        const SecretBuffer bytes =
            co_await EncryptionService::decryptPassword(existing_->encryptedSecret);
        co_return Latin1(bytes);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpEditor] secret unavailable: ") + ErrorText(e));
        co_return std::nullopt;
    }
}

void TotpEditorModel::updatePreview() {
    const QString text = secret_.trimmed();
    QString code;
    int remaining = 30;
    if (!text.isEmpty()) {
        try {
            TotpAccountDraft draft;
            // A key URI brings its own algorithm, digits and period; a bare secret is computed
            // with the form's.
            if (IsKeyUri(text)) {
                draft = TotpService::parseOtpAuthUri(text);
            } else {
                draft.secret = text;
                draft.algorithm = algorithm_;
                draft.digits = digits_;
                draft.period = period_;
            }
            // A half-typed secret is normal here, so an invalid one leaves the code empty and
            // raises no error.
            if (TotpService::isValidBase32(draft.secret)) {
                code = TotpService::generateCode(draft.secret, draft.algorithm, draft.digits,
                                                 draft.period);
                remaining = static_cast<int>(TotpService::remainingSeconds(draft.period));
            }
        } catch (const std::exception&) {
            code.clear();
        }
    }
    if (code.isEmpty()) {
        // With text but no code the last seconds stay, so the countdown does not jump while
        // typing: at 12 seconds left, one wrong character empties the code and keeps 12. An empty
        // field goes back to 30.
        remaining = text.isEmpty() ? 30 : previewRemaining_;
    }
    if (code != previewCode_ || remaining != previewRemaining_) {
        previewCode_ = code;
        previewRemaining_ = remaining;
        emit previewChanged();
    }
}

TotpEditorModel::Parsed TotpEditorModel::parseEditorDraft() const {
    const QString text = secret_.trimmed();
    Parsed parsed;
    if (IsKeyUri(text)) {
        parsed.draft = TotpService::parseOtpAuthUri(text);
        // The exception's type matters: fail() shows a TotpFormatError at the field, while other
        // exceptions become a notice.
        if (parsed.draft.isHotp) {
            throw TotpFormatError("HOTP not supported");
        }
    } else {
        if (!TotpService::isValidBase32(text)) {
            throw TotpFormatError("Invalid secret");
        }
        parsed.draft.label = label_.trimmed();
        parsed.draft.issuer = issuer_.trimmed();
        // The draft's secret has no spaces and only capitals: "jbsw y3dp" turns into "JBSWY3DP".
        parsed.draft.secret = text.toUpper().remove(QLatin1Char(' '));
        parsed.draft.algorithm = algorithm_;
        parsed.draft.digits = digits_;
        parsed.draft.period = period_;
    }
    const QString label = label_.trimmed();
    const QString issuer = issuer_.trimmed();
    // What the user typed wins over the URI's names, and a blank field falls back to them: issuer
    // "Work" in the form beats "Mail" in the URI. For a bare secret both sources are the form.
    parsed.label = label.isEmpty() ? parsed.draft.label : label;
    parsed.issuer = issuer.isEmpty() ? parsed.draft.issuer : issuer;
    return parsed;
}

TotpItem TotpEditorModel::editedCopy(const Parsed& parsed, const QString& encryptedSecret) const {
    TotpItem::Changes changes;
    changes.label = parsed.label;
    changes.issuer = parsed.issuer;
    changes.encryptedSecret = encryptedSecret;
    changes.algorithm = parsed.draft.algorithm;
    changes.digits = parsed.draft.digits;
    changes.period = parsed.draft.period;
    return existing_->copyWith(changes);
}

QCoro::Task<bool> TotpEditorModel::save() {
    QPointer<TotpEditorModel> self(this);
    failure_.reset();
    setSaving(true);
    setError(false);
    try {
        const Parsed parsed = parseEditorDraft();
        if (!existing_) {
            // addFromDraft() takes the draft itself, while the branch below encrypts the secret
            // first because update() takes a finished item. The names resolved by the parser
            // replace the draft's own.
            TotpAccountDraft draft = parsed.draft;
            draft.label = parsed.label;
            draft.issuer = parsed.issuer;
            draft.isHotp = false;
            co_await TotpStore::addFromDraft(draft);
        } else {
            // Encrypted before the store is touched: if this throws, the saved account stays as it
            // was.
            const QString token = co_await EncryptionService::encryptPassword(parsed.draft.secret);
            const TotpItem copy = editedCopy(parsed, token);
            co_await TotpStore::update(copy);
            if (copy.isLinked()) {
                co_await TotpStore::linkToVault(*copy.linkedCategory, *copy.linkedTitle, copy.id);
            }
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpEditor] save failed: ") + ErrorText(e));
        // The model may be gone when the failure arrives, so this branch uses its members only
        // while it lives. The method resets saving_ only here; after a success it stays set.
        if (self) {
            fail(e, Kind::kSaveFailed);
            setSaving(false);
        }
        co_return false;
    }
    co_return true;
}

bool TotpEditorModel::prepareLink() {
    // Checks the form without keeping the draft; linkTo() parses it again. Any exception shows the
    // field error here, whatever its type.
    try {
        (void)parseEditorDraft();
        return true;
    } catch (const std::exception&) {
        setError(true);
        return false;
    }
}

QCoro::Task<bool> TotpEditorModel::linkTo(QString category, QString title) {
    if (!existing_) {
        co_return false;
    }
    QPointer<TotpEditorModel> self(this);
    failure_.reset();
    setSaving(true);
    setError(false);
    try {
        const Parsed parsed = parseEditorDraft();
        const QString token = co_await EncryptionService::encryptPassword(parsed.draft.secret);
        // The form's edits are saved along with the link, and before it: if linking throws, the
        // edits are already stored.
        co_await TotpStore::update(editedCopy(parsed, token));
        co_await TotpStore::linkToVault(category, title, existing_->id);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpEditor] link failed: ") + ErrorText(e));
        if (self) {
            fail(e, Kind::kSaveFailed);
            setSaving(false);
        }
        co_return false;
    }
    co_return true;
}

// This and remove() use only the stored id and do not parse the form, so an invalid secret in the
// field blocks neither. They fail with kFailed, as nothing was being saved.
QCoro::Task<bool> TotpEditorModel::unlink() {
    if (!existing_) {
        co_return false;
    }
    QPointer<TotpEditorModel> self(this);
    failure_.reset();
    try {
        co_await TotpStore::unlink(existing_->id);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpEditor] unlink failed: ") + ErrorText(e));
        if (self) {
            fail(e, Kind::kFailed);
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TotpEditorModel::remove() {
    if (!existing_) {
        co_return false;
    }
    QPointer<TotpEditorModel> self(this);
    failure_.reset();
    try {
        co_await TotpStore::remove(existing_->id);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpEditor] delete failed: ") + ErrorText(e));
        if (self) {
            fail(e, Kind::kFailed);
        }
        co_return false;
    }
    co_return true;
}

QString TotpEditorModel::generate() {
    return TotpService::generateSecret();
}

QCoro::Task<std::optional<TotpNotice>> TotpEditorModel::copySecret() {
    const QString text = secret_.trimmed();
    if (text.isEmpty()) {
        co_return std::nullopt;
    }
    co_return co_await CopySecret(text, Kind::kSecretCopied);
}

TotpEditorModel::FileImport TotpEditorModel::importFile(const std::optional<QString>& text,
                                                        bool fromImage) {
    FileImport result;
    if (!text || text->trimmed().isEmpty()) {
        result.notice = TotpNotice{fromImage ? Kind::kInvalidQr : Kind::kInvalidSecret};
        return result;
    }
    TotpImportResult parsed;
    try {
        parsed = TotpService::parseImportText(*text);
    } catch (const std::exception&) {
        result.notice = TotpNotice{Kind::kInvalidSecret};
        return result;
    }
    // The form holds one account, so a file with several is refused with their number, and the
    // form's settings stay as they are.
    if (parsed.drafts.size() > 1) {
        result.notice =
            TotpNotice{Kind::kImportManyFromFile, static_cast<int>(parsed.drafts.size())};
        return result;
    }
    if (parsed.drafts.isEmpty()) {
        result.notice = TotpNotice{Kind::kImportNone};
        return result;
    }
    // The file's account computes and saves with its own algorithm, digits and period, not the
    // form's: a SHA-256 or 8-digit account would otherwise be stored with codes it never shows.
    const TotpAccountDraft& draft = parsed.drafts.front();
    algorithm_ = draft.algorithm;
    digits_ = draft.digits;
    period_ = draft.period;
    result.fill = draft;
    return result;
}

// The outcome is chosen by the exception's dynamic type. A format error sets only the field error
// and leaves failure_ empty, since the callers reset it first; `otherwise` is the kind for what
// remains.
void TotpEditorModel::fail(const std::exception& e, TotpNotice::Kind otherwise) {
    if (dynamic_cast<const TotpFormatError*>(&e)) {
        setError(true);
    } else if (const auto* unreadable = dynamic_cast<const TotpStoreUnreadableError*>(&e)) {
        failure_ = TotpStore::unreadableNotice(unreadable->backupKey());
    } else {
        failure_ = TotpNotice{otherwise, 0, ErrorText(e)};
    }
}

void TotpEditorModel::setError(bool shown) {
    if (shown != showsError_) {
        showsError_ = shown;
        emit errorChanged();
    }
}

void TotpEditorModel::setSaving(bool saving) {
    if (saving != saving_) {
        saving_ = saving;
        emit savingChanged();
    }
}

// --- View sheet ---

TotpViewModel::TotpViewModel(TotpItem item, QObject* parent)
    : QObject(parent), item_(std::move(item)) {}

QCoro::Task<> TotpViewModel::loadSecret() {
    QPointer<TotpViewModel> self(this);
    try {
        const SecretBuffer bytes =
            co_await EncryptionService::decryptPassword(item_.encryptedSecret);
        if (!self) {
            co_return;
        }
        secret_ = Latin1(bytes);
        emit secretLoaded();
        refreshCode();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpView] secret unavailable: ") + ErrorText(e));
        if (!self) {
            co_return;
        }
        // secretLoaded() is sent after a failure too, so a listener waiting for it is not left
        // hanging; the secret is then empty and copySecret() copies nothing.
        secret_.clear();
        code_ = TotpPageModel::kNoCode;
        remaining_ = 0;
        emit secretLoaded();
        emit codeChanged();
    }
}

void TotpViewModel::refreshCode() {
    // Without a secret there is nothing to compute, so the code is blank and the countdown full;
    // below, kNoCode with 0 seconds marks a secret that gave no code.
    if (secret_.isEmpty()) {
        code_.clear();
        remaining_ = item_.period;
    } else {
        try {
            code_ = TotpService::generateCode(secret_, item_.algorithm, item_.digits, item_.period);
            remaining_ = static_cast<int>(TotpService::remainingSeconds(item_.period));
        } catch (const std::exception&) {
            code_ = TotpPageModel::kNoCode;
            remaining_ = 0;
        }
    }
    emit codeChanged();
}

QCoro::Task<std::optional<TotpNotice>> TotpViewModel::copyCode() {
    if (code_.isEmpty() || code_ == TotpPageModel::kNoCode) {
        co_return std::nullopt;
    }
    co_return co_await CopySecret(code_, Kind::kCodeCopied);
}

QCoro::Task<std::optional<TotpNotice>> TotpViewModel::copySecret() {
    if (secret_.isEmpty()) {
        co_return std::nullopt;
    }
    co_return co_await CopySecret(secret_, Kind::kSecretCopied);
}

// --- Vault entry picker ---

QList<VaultEntryChoice> VaultEntryChoices::load() {
    QList<VaultEntryChoice> entries;
    std::optional<QString> stored;
    try {
        stored = PreferenceStore::instance().getString(
            QString::fromLatin1(VaultRepository::kStorageKey));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpEditor] vault unavailable: ") + ErrorText(e));
    }
    if (stored && !stored->isEmpty()) {
        try {
            // Categories are the keys, each holding an array of entries. The ordered type keeps
            // the stored order, which decides between equal names in the sort below.
            const nlohmann::ordered_json vault =
                nlohmann::ordered_json::parse(stored->toStdString());
            for (const auto& [category, list] : vault.items()) {
                if (!list.is_array()) {
                    continue;
                }
                for (const auto& entry : list) {
                    if (!entry.is_object()) {
                        continue;
                    }
                    const auto title = entry.find("title");
                    // A missing or null title counts as empty and is skipped. A title of another
                    // type, such as a number, makes get() throw, which ends the scan with the
                    // entries found so far.
                    const QString text = title == entry.end() || title->is_null()
                                             ? QString()
                                             : QString::fromStdString(title->get<std::string>());
                    if (!text.isEmpty()) {
                        entries.push_back({QString::fromStdString(category), text});
                    }
                }
            }
        } catch (const std::exception&) {
            // What was found before the fault is still offered.
        }
    }
    // Sorts without regard to case, by category and then title: mail/A comes before Mail/b. Being
    // stable, it keeps the stored order for entries that differ in case alone.
    std::stable_sort(
        entries.begin(), entries.end(), [](const VaultEntryChoice& a, const VaultEntryChoice& b) {
            const int byCategory = QString::compare(a.category.toLower(), b.category.toLower());
            if (byCategory != 0) {
                return byCategory < 0;
            }
            return QString::compare(a.title.toLower(), b.title.toLower()) < 0;
        });
    return entries;
}

QList<VaultEntryChoice> VaultEntryChoices::filter(const QList<VaultEntryChoice>& entries,
                                                  const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) {
        return entries;
    }
    QList<VaultEntryChoice> found;
    for (const VaultEntryChoice& entry : entries) {
        // A category match brings in all its entries, whatever their titles: "ma" finds each entry
        // under "Mail".
        if (entry.category.toLower().contains(q) || entry.title.toLower().contains(q)) {
            found.push_back(entry);
        }
    }
    return found;
}

}  // namespace app
