/*
 * Keeps authenticator accounts with encrypted secrets in a preference value, produces their codes,
 * merges and re-encrypts accounts coming from elsewhere, and keeps account links and vault entries
 * in step. Plain reads go through ReadItems or loadAll and treat unreadable text as no accounts,
 * while changes start from ItemsToChange, which throws instead, and end in saveAll, which checks
 * the stored text once more before replacing it. Secrets stay encrypted in the list and are opened
 * for a code, a duplicate check or a change of key. Link changes touch two separate stores with no
 * shared transaction, so the order of the account save and the vault write decides what remains if
 * one of them throws.
 */
#include "services/totp_store.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/totp_service.h"
#include "services/vault_aes_key_storage.h"
#include "services/vault_repository.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/secure_bytes.h"

namespace app {

namespace {

QString StorageKey() {
    return QString::fromLatin1(TotpStore::kStorageKey);
}

// Every readable record of a stored text, in stored order; none when the text is not a JSON
// array. Elements that are not objects, and records without id or secret, are passed over.
std::optional<QList<TotpItem>> ParseItems(const QString& text) {
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value and takes the same path as valid JSON that is not an array. An empty array is
    // different: it gives an empty list, not nullopt, and callers rely on that to tell "no
    // accounts" from "unreadable".
    const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        return std::nullopt;
    }
    QList<TotpItem> items;
    for (const auto& element : json) {
        if (!element.is_object()) {
            continue;
        }
        TotpItem item = TotpItem::fromMap(element);
        // This filter lets the rest of the code assume that a listed account has a non-empty id
        // and a non-empty token. holdsSecrets and findById depend on it.
        if (!item.id.isEmpty() && !item.encryptedSecret.isEmpty()) {
            items.append(std::move(item));
        }
    }
    return items;
}

// Nothing stored and the empty text are the empty list.
std::optional<QList<TotpItem>> ReadItems() {
    const std::optional<QString> text = PreferenceStore::instance().getString(StorageKey());
    if (!text || text->isEmpty()) {
        return QList<TotpItem>();
    }
    return ParseItems(*text);
}

// Stores a copy of the text under the backup prefix and gives the key of that copy. The flag
// limits the log line to calls that really added one, so repeated loads of the same bad text need
// not repeat the message. A failing store throws from here, which callers have to expect.
QString KeepUnreadable(const QString& text) {
    bool added = false;
    const QString key = PreferenceStore::instance().keepCopyOnce(
        QString::fromLatin1(TotpStore::kBackupKeyPrefix), text, &added);
    if (added) {
        logLine(QStringLiteral("[TotpStore] the stored accounts could not be read; their text is "
                               "kept under ") +
                key);
    }
    return key;
}

// The accounts a change starts from, in the order loadAll gives them. Unlike loadAll, a store
// that fails throws, and a text that cannot be read throws TotpStoreUnreadableError: a change
// made to "no account" would be saved in place of every stored one.
QList<TotpItem> ItemsToChange() {
    const std::optional<QString> text = PreferenceStore::instance().getString(StorageKey());
    if (!text || text->isEmpty()) {
        return {};
    }
    std::optional<QList<TotpItem>> items = ParseItems(*text);
    if (!items) {
        throw TotpStoreUnreadableError(KeepUnreadable(*text));
    }
    // The times are compared as text, so "2024-01-10" comes before "2024-01-09". The stable sort
    // leaves accounts with equal times in their stored order, which keeps the list from shuffling
    // between reads.
    std::stable_sort(items->begin(), items->end(), [](const TotpItem& a, const TotpItem& b) {
        return a.updatedTime > b.updatedTime;
    });
    return std::move(*items);
}

// The current code of a decrypted secret (Base32, plain ASCII). The bytes and the text made of
// them are zeroed whatever happens.
QString CodeFromSecret(SecretBuffer& bytes, const TotpItem& item) {
    // Each byte becomes one UTF-16 unit with no decoding, which is correct because the secret is
    // ASCII. The string gets its full length up front, so it does not grow and leave partial
    // copies of the secret behind.
    QString secret(static_cast<qsizetype>(bytes.size()), QChar(0));
    for (size_t i = 0; i < bytes.size(); ++i) {
        secret[static_cast<qsizetype>(i)] = QChar(char16_t(bytes[i]));
    }
    // The bytes are wiped before the code is made, so an exception from generateCode leaves just
    // the text to zero. The caller's buffer is consumed: it cannot be used for a second code.
    SecureBytes::clear(bytes);
    try {
        QString code = TotpService::generateCode(secret, item.algorithm, item.digits, item.period);
        secret.fill(QChar(0));
        return code;
    } catch (...) {
        secret.fill(QChar(0));
        throw;
    }
}

// Finds the first account with the id, or -1. mergeItems indexes the first of several equal ids
// for the same reason, so both agree on which record is meant.
qsizetype IndexOf(const QList<TotpItem>& items, const QString& id) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            return i;
        }
    }
    return -1;
}

// An account without a link holds empty optionals, which compare unequal to any string. It
// therefore never matches, not even when category and title are empty strings.
bool LinksTo(const TotpItem& item, const QString& category, const QString& title) {
    return item.linkedCategory == category && item.linkedTitle == title;
}

// The name an account is known by when duplicates are refused.
QString NameKey(const QString& issuer, const QString& label) {
    // Issuer "Mail" with label " Work " gives "mail|work", so case and outer spaces do not make a
    // new name. The separator keeps "ab" + "c" apart from "a" + "bc".
    return issuer.trimmed().toLower() + QLatin1Char('|') + label.trimmed().toLower();
}

// Builds an unlinked account with a fresh random id and the current time. The token must already
// be encrypted: it is stored as given, and draft.secret is deliberately not read here.
TotpItem NewItem(const TotpAccountDraft& draft, const QString& token) {
    TotpItem item;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.label = draft.label;
    item.issuer = draft.issuer;
    item.encryptedSecret = token;
    item.algorithm = draft.algorithm;
    item.digits = draft.digits;
    item.period = draft.period;
    item.updatedTime = Clock::localIsoTimestamp();
    return item;
}

// --- The vault side ---

// An absent or unreadable vault is left alone; only a failed write is a failure.
void UpdateVault(const std::function<bool(VaultData&)>& change) {
    const VaultSaveResult result = VaultRepository::instance().update(change);
    if (result.status == VaultSaveResult::Status::kFailed) {
        throw std::runtime_error(result.error.toStdString());
    }
}

// Gives null when the category or the title is missing; with duplicate titles the earliest entry
// wins. The pointer leads into the vault passed in, so use it inside the update callback and do
// not keep it.
VaultEntry* FirstEntryTitled(VaultData& vault, const QString& category, const QString& title) {
    VaultCategory* found = vault.find(category.toStdString());
    if (!found) {
        return nullptr;
    }
    const std::string wanted = title.toStdString();
    for (VaultEntry& entry : found->entries) {
        if (entry.value(vault_keys::kTitle) == wanted) {
            return &entry;
        }
    }
    return nullptr;
}

bool RemoveLegacyKeys(VaultEntry& entry) {
    bool removed = false;
    for (const char* legacy : vault_keys::kLegacyTotpKeys) {
        // The remove call stands on the left of the || on purpose. The other way round, the first
        // successful removal would short-circuit the rest and leave later legacy keys in the
        // entry.
        removed = entry.remove(legacy) || removed;
    }
    return removed;
}

// Sets the entry's "totpId" and drops the legacy keys; whether anything changed.
bool SetLink(VaultEntry& entry, const QString& id) {
    const std::string wanted = id.toStdString();
    bool changed = RemoveLegacyKeys(entry);
    // The find test covers an absent key when the wanted id is empty, where comparing values alone
    // could look like a match. When the id already matches and no legacy key was dropped, the
    // result stays false and the vault need not be written.
    if (entry.value(vault_keys::kTotpId) != wanted || !entry.find(vault_keys::kTotpId)) {
        entry.set(vault_keys::kTotpId, wanted);
        changed = true;
    }
    return changed;
}

void WriteVaultLink(const QString& id, const QString& category, const QString& title) {
    UpdateVault([&](VaultData& vault) {
        VaultEntry* entry = FirstEntryTitled(vault, category, title);
        return entry && SetLink(*entry, id);
    });
}

// Clears the entry's link only while it still names the account that lets go of it: an entry
// relinked to another account since keeps that link.
void ClearVaultLink(const QString& category, const QString& title, const QString& id) {
    UpdateVault([&](VaultData& vault) {
        VaultEntry* entry = FirstEntryTitled(vault, category, title);
        // Returning false here leaves the entry's legacy keys alone as well, since they are
        // dropped together with a link that really belongs to this account.
        if (!entry || entry->value(vault_keys::kTotpId) != id.toStdString()) {
            return false;
        }
        entry->remove(vault_keys::kTotpId);
        RemoveLegacyKeys(*entry);
        return true;
    });
}

// ISO 8601 date and time; a time without zone is local time.
std::optional<QDateTime> ParseTime(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

}  // namespace

TotpStoreUnreadableError::TotpStoreUnreadableError(QString backupKey)
    : std::runtime_error(
          "the stored authenticator accounts cannot be read, so nothing is saved over them"),
      backupKey_(std::move(backupKey)) {}

QCoro::Task<QList<TotpItem>> TotpStore::loadAll() {
    std::optional<QList<TotpItem>> items;
    try {
        // Both failures end in the same empty list, but by different routes: a store error is
        // caught and logged, while unparsable text arrives as nullopt. Neither makes a backup copy
        // here; load and the writing paths do that.
        items = ReadItems();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpStore] accounts could not be read: ") +
                QString::fromUtf8(e.what()));
    }
    if (!items) {
        co_return QList<TotpItem>();
    }
    std::stable_sort(items->begin(), items->end(), [](const TotpItem& a, const TotpItem& b) {
        return a.updatedTime > b.updatedTime;
    });
    co_return *items;
}

QCoro::Task<TotpLoadResult> TotpStore::load() {
    TotpLoadResult result;
    try {
        const std::optional<QString> text = PreferenceStore::instance().getString(StorageKey());
        if (!text || text->isEmpty()) {
            co_return result;
        }
        std::optional<QList<TotpItem>> items = ParseItems(*text);
        if (!items) {
            // The status is set before KeepUnreadable because that call can throw. The handler
            // below then still sees kUnreadable and keeps it, replaces the error text with the
            // exception's message and leaves backupKey empty.
            result.status = TotpLoadResult::Status::kUnreadable;
            result.error = QStringLiteral("the stored text is not a list of accounts");
            result.backupKey = KeepUnreadable(*text);
            co_return result;
        }
        result.items = std::move(*items);
    } catch (const std::exception& e) {
        // An unreadable text whose copy could not be kept is still unreadable.
        if (result.status != TotpLoadResult::Status::kUnreadable) {
            result.status = TotpLoadResult::Status::kStoreFailed;
        }
        result.error = QString::fromUtf8(e.what());
        logLine(QStringLiteral("[TotpStore] accounts could not be read: ") + result.error);
        co_return result;
    }
    // Same order as loadAll, so the page and the other readers list the accounts alike.
    std::stable_sort(
        result.items.begin(), result.items.end(),
        [](const TotpItem& a, const TotpItem& b) { return a.updatedTime > b.updatedTime; });
    co_return result;
}

TotpNotice TotpStore::unreadableNotice(const QString& backupKey) {
    QString location;
    try {
        location = PreferenceStore::instance().location();
    } catch (const std::exception&) {
        // A store that cannot be opened has no file to name.
    }
    return TotpNotice(TotpNotice::Kind::kStoreUnreadable, 0, backupKey, location);
}

QCoro::Task<> TotpStore::saveAll(QList<TotpItem> items) {
    PreferenceStore& prefs = PreferenceStore::instance();
    // Never replace a value nobody could read: every writer read it as no account at all.
    const std::optional<QString> current = prefs.getString(StorageKey());
    // The check is repeated although ItemsToChange makes it too, because saveAll is public and can
    // be called with a list that came from loadAll, where unreadable text looks like no accounts.
    // An absent or empty value may be overwritten freely.
    if (current && !current->isEmpty() && !ParseItems(*current)) {
        throw TotpStoreUnreadableError(KeepUnreadable(*current));
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TotpItem& item : items) {
        array.push_back(item.toMap());
    }
    prefs.setString(StorageKey(), QString::fromStdString(array.dump()));
    // Nothing is awaited in this body, so this statement is what makes the function a coroutine.
    // The value has been handed to the store by the time it is reached.
    co_return;
}

QCoro::Task<TotpItem> TotpStore::addFromDraft(TotpAccountDraft draft) {
    // Encryption comes first: if it fails, the stored accounts have not been touched. It also
    // means the list is read after the wait, so the new account goes in front of what is stored at
    // that moment.
    const QString token = co_await EncryptionService::encryptPassword(draft.secret);
    TotpItem item = NewItem(draft, token);
    QList<TotpItem> items = ItemsToChange();
    items.prepend(item);
    co_await saveAll(items);
    co_return item;
}

QCoro::Task<QList<TotpItem>> TotpStore::addFromDrafts(QList<TotpAccountDraft> drafts) {
    // Reading the list first makes an unreadable store throw before the key is loaded or any
    // secret is decrypted.
    QList<TotpItem> items = ItemsToChange();
    // One key read for the whole batch.
    SecretBuffer key;
    try {
        key = co_await EncryptionService::loadSealingKey();
    } catch (const std::exception& e) {
        // Failures are rethrown as one CryptoError type. The casts give null for other exception
        // types, so the two flags preserve whether the device key was missing or did not match.
        throw CryptoError(std::string("Encryption failed: ") + e.what(),
                          dynamic_cast<const DeviceKeyMissingError*>(&e) != nullptr,
                          dynamic_cast<const DeviceKeyMismatchError*>(&e) != nullptr);
    }
    VaultCipher cipher(key);

    QSet<QString> knownSecrets;
    QSet<QString> knownNames;
    for (const TotpItem& item : items) {
        try {
            SecretBuffer secret = cipher.decrypt(item.encryptedSecret);
            // Hashes stand in for the secrets during the comparison, so the plain text of the
            // stored accounts does not have to stay in memory while the drafts are checked.
            knownSecrets.insert(SecureBytes::hashBase64(secret));
            SecureBytes::clear(secret);
        } catch (const CryptoError&) {
            // A secret from elsewhere matches nothing.
        }
        knownNames.insert(NameKey(item.issuer, item.label));
    }

    QList<TotpItem> added;
    for (const TotpAccountDraft& draft : drafts) {
        if (draft.isHotp) {
            continue;
        }
        // The upper-cased text is both what is hashed and what is encrypted, so drafts "abcd" and
        // "ABCD" count as one secret and the account stores "ABCD".
        SecretBuffer secret = SecureBytes::fromUtf8(draft.secret.toUpper());
        const QString fingerprint = SecureBytes::hashBase64(secret);
        if (knownSecrets.contains(fingerprint)) {
            continue;
        }
        const QString name = NameKey(draft.issuer, draft.label);
        // Without a label the name says too little to refuse a draft: two unlabelled drafts of
        // issuer "Mail" with different secrets are both added.
        if (!draft.label.isEmpty() && knownNames.contains(name)) {
            continue;
        }
        TotpItem item = NewItem(draft, cipher.encrypt(secret));
        SecureBytes::clear(secret);
        // The two lists grow in opposite directions. With X stored and drafts A and B, items
        // becomes B, A, X while the returned list is A, B.
        items.prepend(item);
        added.append(item);
        // Recording the accepted draft at once is what catches a repeat later in the same batch.
        knownSecrets.insert(fingerprint);
        knownNames.insert(name);
    }
    if (!added.isEmpty()) {
        co_await saveAll(items);
    }
    co_return added;
}

QCoro::Task<> TotpStore::update(TotpItem item) {
    QList<TotpItem> items = ItemsToChange();
    const qsizetype index = IndexOf(items, item.id);
    if (index < 0) {
        co_return;
    }
    // The new time moves the account to the front on the next load and lets it win over older
    // copies in mergeItems. The link fields are taken from the item passed in, and the vault is
    // not adjusted, so link changes belong in linkToVault and unlink.
    items[index] = item.copyWith({.updatedTime = Clock::localIsoTimestamp()});
    co_await saveAll(items);
}

QCoro::Task<std::optional<TotpItem>> TotpStore::findById(QString id) {
    // No listed account has an empty id, so this answers without reading the store.
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    const QList<TotpItem> items = co_await loadAll();
    const qsizetype index = IndexOf(items, id);
    if (index < 0) {
        co_return std::nullopt;
    }
    co_return items[index];
}

QCoro::Task<QString> TotpStore::currentCodeForItem(TotpItem item) {
    SecretBuffer bytes = co_await EncryptionService::decryptPassword(item.encryptedSecret);
    co_return CodeFromSecret(bytes, item);
}

QCoro::Task<QHash<QString, QString>> TotpStore::currentCodes(QList<TotpItem> items) {
    QHash<QString, QString> codes;
    if (items.isEmpty()) {
        co_return codes;
    }
    // The key is loaded outside the per-account try: a missing key fails the whole call, while one
    // bad secret drops just its own account. An empty list returned earlier, so it never needs the
    // key.
    const SecretBuffer key = co_await EncryptionService::loadVaultKey();
    VaultCipher cipher(key);
    for (const TotpItem& item : items) {
        try {
            SecretBuffer bytes = cipher.decrypt(item.encryptedSecret);
            codes.insert(item.id, CodeFromSecret(bytes, item));
        } catch (const std::exception&) {
            // Shown as not available by the page; the other accounts still get their codes.
        }
    }
    co_return codes;
}

QCoro::Task<std::optional<QString>> TotpStore::currentCodeFromVaultFields(VaultEntry entry) {
    const QString id = QString::fromStdString(entry.value(vault_keys::kTotpId));
    // A missing link and a link to an unknown account both give nullopt. Once an account is found,
    // errors from decryption or code generation reach the caller instead of being turned into "no
    // code".
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<TotpItem> item = co_await findById(id);
    if (!item) {
        co_return std::nullopt;
    }
    co_return co_await currentCodeForItem(*item);
}

// Secrets leave in their stored encrypted form, so no key is needed here. A receiver with another
// device key has to convert them, as reencryptImportedItems does.
QCoro::Task<QList<nlohmann::ordered_json>> TotpStore::exportForSync() {
    QList<nlohmann::ordered_json> maps;
    for (const TotpItem& item : co_await loadAll()) {
        maps.append(item.toMap());
    }
    co_return maps;
}

QCoro::Task<> TotpStore::mergeItems(QList<TotpItem> incoming) {
    QList<TotpItem> items = ItemsToChange();
    QHash<QString, TotpItem> indexed;
    for (const TotpItem& item : items) {
        // Keeping the first of several equal ids matches IndexOf, so the time compared below
        // belongs to the record that would be replaced.
        if (!indexed.contains(item.id)) {
            indexed.insert(item.id, item);
        }
    }
    for (const TotpItem& item : incoming) {
        const auto known = indexed.constFind(item.id);
        if (known == indexed.constEnd()) {
            items.append(item);
            // Adding the new account to the index makes a second incoming record with the same id
            // compete with it by time instead of being appended twice.
            indexed.insert(item.id, item);
            continue;
        }
        const std::optional<QDateTime> incomingTime = ParseTime(item.updatedTime);
        const std::optional<QDateTime> localTime = ParseTime(known->updatedTime);
        // Ties keep the local record: with a local time of 10:00, an incoming 10:00 is passed over
        // and 10:01 replaces it. An unreadable incoming time loses even when the local one is
        // unreadable too.
        if (!incomingTime || (localTime && !(*localTime < *incomingTime))) {
            continue;
        }
        // The incoming time is kept rather than stamped anew, so merging the same data again
        // changes nothing. The vault entries are not touched; applyLinksToVaultEntries brings them
        // in line with the stored links.
        items[IndexOf(items, item.id)] = item;
        indexed.insert(item.id, item);
    }
    co_await saveAll(items);
}

QCoro::Task<std::optional<QList<TotpItem>>> TotpStore::reencryptImportedItems(
    nlohmann::ordered_json elements, std::optional<QString> senderKeyString) {
    if (!elements.is_array()) {
        co_return std::nullopt;
    }
    // An empty sender key counts as none, so the tokens are then expected to open under this
    // device's key.
    const bool fromSender = senderKeyString && !senderKeyString->isEmpty();
    QList<TotpItem> items;
    try {
        // Because the key is read on first use, an empty array succeeds with an empty list even
        // when no key can be loaded.
        std::optional<VaultCipher> cipher;  // this device's key, read once when first needed
        for (const auto& element : elements) {
            if (!element.is_object()) {
                co_return std::nullopt;
            }
            nlohmann::ordered_json copy = element;
            const auto token = copy.find("encryptedSecret");
            if (token == copy.end() || !token->is_string() || token->get<std::string>().empty()) {
                co_return std::nullopt;
            }
            const QString sent = QString::fromStdString(token->get<std::string>());
            if (!cipher) {
                // What is kept here is sealed, or proved to open, under this device's key.
                const SecretBuffer key = co_await EncryptionService::loadSealingKey();
                cipher.emplace(key);
            }
            // With a sender key the token is opened with that key and sealed again below. Without
            // one, decryption is just the proof that it opens here, and the original token is kept
            // unchanged.
            SecretBuffer secret =
                fromSender ? EncryptionService::decryptPasswordWithKeyString(sent, *senderKeyString)
                           : cipher->decrypt(sent);
            if (secret.empty()) {
                co_return std::nullopt;  // an empty secret would make an account nobody can use
            }
            if (fromSender) {
                copy["encryptedSecret"] = cipher->encrypt(secret).toStdString();
            }
            SecureBytes::clear(secret);
            items.append(TotpItem::fromMap(copy));
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpStore] imported accounts could not be re-encrypted: ") +
                QString::fromUtf8(e.what()));
        // The items converted so far are dropped along with the failed one, so the caller never
        // receives part of a transfer.
        co_return std::nullopt;
    }
    co_return items;
}

QCoro::Task<> TotpStore::linkToVault(QString category, QString title, QString id) {
    QList<TotpItem> items = ItemsToChange();
    const qsizetype index = IndexOf(items, id);
    if (index < 0) {
        co_return;
    }
    // A copy is taken because the old link is still needed after the list has been edited.
    const TotpItem item = items[index];
    // Linking again to the same place skips the clearing, since that entry is about to receive
    // this id anyway.
    if (item.isLinked() && !LinksTo(item, category, title)) {
        ClearVaultLink(*item.linkedCategory, *item.linkedTitle, id);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != index && LinksTo(items[i], category, title)) {
            // The displaced accounts need no vault write of their own: they named this same entry,
            // and WriteVaultLink below overwrites its id. Their times are left as they were.
            items[i] = items[i].copyWith({.clearLink = true});
        }
    }
    items[index] = item.copyWith({.linkedCategory = category,
                                  .linkedTitle = title,
                                  .updatedTime = Clock::localIsoTimestamp()});
    // The accounts are saved before the entry is written. If the vault write then throws, the
    // account still records the link, and applyLinksToVaultEntries can write it into the entry
    // later.
    co_await saveAll(items);
    WriteVaultLink(id, category, title);
}

QCoro::Task<> TotpStore::unlink(QString id) {
    QList<TotpItem> items = ItemsToChange();
    const qsizetype index = IndexOf(items, id);
    if (index < 0) {
        co_return;
    }
    // The copy keeps the old category and title, which clearLink erases from the list but
    // ClearVaultLink still needs after the save.
    const TotpItem item = items[index];
    items[index] = item.copyWith({.updatedTime = Clock::localIsoTimestamp(), .clearLink = true});
    co_await saveAll(items);
    if (item.isLinked()) {
        ClearVaultLink(*item.linkedCategory, *item.linkedTitle, id);
    }
}

QCoro::Task<> TotpStore::remove(QString id) {
    QList<TotpItem> items = ItemsToChange();
    const qsizetype index = IndexOf(items, id);
    const std::optional<TotpItem> removed =
        index < 0 ? std::nullopt : std::optional<TotpItem>(items[index]);
    // All records with the id go, not just the one IndexOf found. The removed account was copied
    // above because its link is needed once it has left the list. An unknown id still leads to a
    // save of the unchanged list.
    items.removeIf([&](const TotpItem& item) { return item.id == id; });
    co_await saveAll(items);
    if (removed && removed->isLinked()) {
        ClearVaultLink(*removed->linkedCategory, *removed->linkedTitle, id);
    }
}

QCoro::Task<> TotpStore::updateVaultLinkTarget(QString newCategory, QString newTitle,
                                               QString oldCategory, QString oldTitle) {
    if (newCategory == oldCategory && newTitle == oldTitle) {
        co_return;
    }
    QList<TotpItem> items = ItemsToChange();
    bool changed = false;
    for (TotpItem& item : items) {
        if (!LinksTo(item, oldCategory, oldTitle)) {
            continue;
        }
        item = item.copyWith({.linkedCategory = newCategory,
                              .linkedTitle = newTitle,
                              .updatedTime = Clock::localIsoTimestamp()});
        // The entry is looked up at its new place, so the vault must already hold the move or
        // rename when this is called; otherwise no entry is found and only the account side
        // changes.
        WriteVaultLink(item.id, newCategory, newTitle);
        changed = true;
    }
    if (changed) {
        co_await saveAll(items);
    }
}

QCoro::Task<std::optional<TotpItem>> TotpStore::findByVaultLink(QString category, QString title) {
    // loadAll sorts by time, so if several accounts name the same entry the most recently updated
    // one is returned.
    for (const TotpItem& item : co_await loadAll()) {
        if (LinksTo(item, category, title)) {
            co_return item;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> TotpStore::applyLinksToVaultEntries() {
    const QList<TotpItem> items = co_await loadAll();
    UpdateVault([&](VaultData& vault) {
        bool changed = false;
        for (const TotpItem& item : items) {
            if (!item.isLinked()) {
                continue;
            }
            VaultEntry* entry = FirstEntryTitled(vault, *item.linkedCategory, *item.linkedTitle);
            // Entries that already carry the right id are passed over, so running this again on a
            // vault in order reports no change.
            if (!entry || entry->value(vault_keys::kTotpId) == item.id.toStdString()) {
                continue;
            }
            SetLink(*entry, item.id);
            changed = true;
        }
        return changed;
    });
}

bool TotpStore::holdsSecrets() {
    const std::optional<QList<TotpItem>> items = ReadItems();
    // A non-empty list is proof enough, because ParseItems has already dropped records without a
    // secret.
    return items && !items->isEmpty();
}

QList<QString> TotpStore::storedSecretTokens() {
    QList<QString> tokens;
    if (const std::optional<QList<TotpItem>> items = ReadItems()) {
        for (const TotpItem& item : *items) {
            tokens.append(item.encryptedSecret);
        }
    }
    return tokens;
}

// The empty set and nullopt must stay distinct. removeInvalidVaultTotpLinks treats an id outside
// the set as dangling, so reporting a failed read as an empty set would strip the links from the
// vault.
std::optional<QSet<QString>> TotpStore::storedAccountIds() {
    std::optional<QList<TotpItem>> items;
    try {
        items = ReadItems();
    } catch (const PreferenceStoreError&) {
        return std::nullopt;
    }
    if (!items) {
        return std::nullopt;
    }
    QSet<QString> ids;
    for (const TotpItem& item : *items) {
        ids.insert(item.id);
    }
    return ids;
}

QCoro::Task<> TotpStore::removeInvalidVaultTotpLinks() {
    // Most vaults hold no link at all: a standard encoder writes the key as it is, so a text
    // without it needs no decoding.
    try {
        const std::optional<std::string> vault =
            PreferenceStore::instance().getUtf8(QString::fromLatin1(VaultRepository::kStorageKey));
        // The quotes are part of the search, so the word inside a longer text does not count as
        // the key. A false hit merely costs the full pass below, which then finds nothing to
        // remove.
        if (!vault || vault->find("\"totpId\"") == std::string::npos) {
            co_return;
        }
    } catch (const PreferenceStoreError&) {
        co_return;  // the vault itself cannot be read: nothing to clean
    }
    const std::optional<QSet<QString>> ids = storedAccountIds();
    if (!ids) {
        logLine(QStringLiteral("[TotpStore] accounts unreadable; vault links left as they are"));
        co_return;
    }
    const VaultSaveResult result = VaultRepository::instance().update([&](VaultData& vault) {
        bool changed = false;
        for (auto& category : vault.categories) {
            for (auto& entry : category.entries) {
                // The reference may lead into the entry itself, so it must not be used after the
                // remove call below.
                const std::string& id = entry.value(vault_keys::kTotpId);
                // An entry without an id is left entirely alone, including any legacy keys it
                // holds; those go only together with a dangling link.
                if (id.empty() || ids->contains(QString::fromStdString(id))) {
                    continue;
                }
                entry.remove(vault_keys::kTotpId);
                for (const char* legacy : vault_keys::kLegacyTotpKeys) {
                    entry.remove(legacy);
                }
                changed = true;
            }
        }
        return changed;
    });
    // An absent or unreadable vault has nothing to clean; only a failed write is a failure.
    if (result.status == VaultSaveResult::Status::kFailed) {
        throw std::runtime_error(result.error.toStdString());
    }
}

}  // namespace app
