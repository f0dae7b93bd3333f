/*
 * Keeps the stored accounts, their current codes and the page's view state, and turns the outcome
 * of store and clipboard calls into notices. load() replaces items_ and then runs refreshCodes(),
 * which fills codes_ and remaining_ by account id; remove() and add() write through TotpStore and
 * then load again instead of editing the list. A focus request waits in pendingFocusId_ until
 * beginFocus() turns it into highlightedId_, and endFocus() ends it. Coroutines that use members
 * after a co_await hold a QPointer, because the model may be destroyed while they are suspended.
 */
#include "page_models/totp_page_model.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "services/clipboard_service.h"
#include "services/totp_focus_request.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "utils/log.h"

namespace app {

namespace {

using Kind = TotpNotice::Kind;

QString ErrorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Only `text` is lowered here, so a caller has to pass `lowered` in lower case already; a capital
// letter in it would not match.
bool Contains(const QString& text, const QString& lowered) {
    return text.toLower().contains(lowered);
}

}  // namespace

TotpPageModel::TotpPageModel(const QString& focusId, QObject* parent) : QObject(parent) {
    if (!focusId.isEmpty()) {
        pendingFocusId_ = focusId;
    }
    // A request posted before the page existed is this page's to serve.
    if (std::optional<QString> posted = TotpFocusRequest::instance().take()) {
        pendingFocusId_ = std::move(posted);
    }
}

QList<TotpItem> TotpPageModel::filteredItems() const {
    const QString q = searchQuery_.trimmed().toLower();
    QList<TotpItem> list;
    if (q.isEmpty()) {
        list = items_;
    } else {
        for (const TotpItem& item : items_) {
            if (Contains(item.issuer, q) || Contains(item.label, q) ||
                Contains(item.displayName(), q) ||
                (item.linkedCategory && Contains(*item.linkedCategory, q)) ||
                (item.linkedTitle && Contains(*item.linkedTitle, q))) {
                list.push_back(item);
            }
        }
    }
    // The highlighted account goes before a pending one: beginFocus() moves the id from one to the
    // other, so the account keeps its place at the top, and a request that arrives during a focus
    // does not displace it.
    const std::optional<QString>& focus = highlightedId_ ? highlightedId_ : pendingFocusId_;
    if (focus && list.size() >= 2) {
        // The search starts at the second entry, since an account already in front needs no move.
        // The rotation lifts one entry out and shifts those before it down by one: A, B, C, D with
        // C focused becomes C, A, B, D. Only the returned copy is reordered.
        const auto it = std::find_if(list.begin() + 1, list.end(),
                                     [&](const TotpItem& item) { return item.id == *focus; });
        if (it != list.end()) {
            std::rotate(list.begin(), it, it + 1);
        }
    }
    return list;
}

QString TotpPageModel::codeFor(const QString& id) const {
    return codes_.value(id, kNoCode);
}

int TotpPageModel::remainingFor(const TotpItem& item) const {
    const auto it = remaining_.constFind(item.id);
    return it != remaining_.constEnd() ? *it : item.period;
}

int TotpPageModel::bulletCount(const QString& code) {
    return static_cast<int>(std::clamp<qsizetype>(code.size(), 6, 8));
}

bool TotpPageModel::isWarning(int secondsLeft) {
    return secondsLeft <= 5;
}

double TotpPageModel::progress(int secondsLeft, int period) {
    if (period <= 0) {
        return 0.0;
    }
    // The cast comes before the division to keep the fraction: 15 of 30 seconds gives 0.5 where
    // integers would give 0. The clamp covers seconds above the period or below zero.
    return std::clamp(static_cast<double>(secondsLeft) / period, 0.0, 1.0);
}

void TotpPageModel::setSearchQuery(const QString& text) {
    if (text == searchQuery_) {
        return;
    }
    searchQuery_ = text;
    emit changed();
}

void TotpPageModel::toggleRevealed(const QString& id) {
    if (!revealed_.remove(id)) {
        revealed_.insert(id);
    }
    emit changed();
}

QCoro::Task<> TotpPageModel::load() {
    QPointer<TotpPageModel> self(this);
    TotpLoadResult loaded = co_await TotpStore::load();
    if (!self) {
        co_return;
    }
    items_ = std::move(loaded.items);
    switch (loaded.status) {
        case TotpLoadResult::Status::kLoaded:
            storeNotice_.reset();
            break;
        case TotpLoadResult::Status::kUnreadable:
            storeNotice_ = TotpStore::unreadableNotice(loaded.backupKey);
            break;
        case TotpLoadResult::Status::kStoreFailed:
            storeNotice_ = TotpNotice{Kind::kFailed, 0, loaded.error};
            break;
    }
    // The flag drops before the signal, so a slot on changed() can already call beginFocus(),
    // which refuses while loading. The list is announced before its codes are ready; until then
    // codeFor() and remainingFor() give their fallbacks for new accounts.
    loading_ = false;
    emit changed();
    co_await refreshCodes();
}

QCoro::Task<> TotpPageModel::refreshCodes() {
    QPointer<TotpPageModel> self(this);
    if (items_.isEmpty()) {
        codes_.clear();
        remaining_.clear();
        emit codesChanged();
        co_return;
    }
    // A copy, because load() may replace items_ while the codes are being computed; the maps below
    // are built for exactly the accounts that were asked for.
    const QList<TotpItem> items = items_;
    QHash<QString, QString> codes;
    try {
        codes = co_await TotpStore::currentCodes(items);
    } catch (const std::exception& e) {
        // No device key: every account shows that it has no code, and the next tick tries again.
        logLine(QStringLiteral("[TotpPage] codes unavailable: ") + ErrorText(e));
    }
    if (!self) {
        co_return;
    }
    QHash<QString, int> remaining;
    remaining.reserve(items.size());
    for (const TotpItem& item : items) {
        // After a failure `codes` is empty, so each account takes the first branch and gets
        // kNoCode with 0 seconds.
        const auto code = codes.constFind(item.id);
        if (code == codes.constEnd()) {
            codes.insert(item.id, kNoCode);
            remaining.insert(item.id, 0);
        } else {
            remaining.insert(item.id, static_cast<int>(TotpService::remainingSeconds(item.period)));
        }
    }
    // Both maps are replaced before the signal, so a listener sees no new code beside old seconds,
    // and the ids of removed accounts drop out.
    codes_ = std::move(codes);
    remaining_ = std::move(remaining);
    emit codesChanged();
}

void TotpPageModel::requestFocus(const QString& id) {
    if (!id.isEmpty()) {
        pendingFocusId_ = id;
    }
}

std::optional<TotpItem> TotpPageModel::beginFocus() {
    if (!pendingFocusId_ || pendingFocusId_->isEmpty() || focusing_ || loading_) {
        return std::nullopt;
    }
    // Copied, since the reset below destroys the string that pendingFocusId_ holds.
    const QString id = *pendingFocusId_;
    const auto it = std::find_if(items_.cbegin(), items_.cend(),
                                 [&](const TotpItem& item) { return item.id == id; });
    pendingFocusId_.reset();
    if (it == items_.cend()) {
        emit changed();
        return std::nullopt;
    }
    // Set before the signals below go out, so a slot that calls beginFocus() again gets nothing.
    focusing_ = true;
    if (!searchQuery_.isEmpty()) {
        searchQuery_.clear();
        emit searchQueryChanged(searchQuery_);
    }
    highlightedId_ = id;
    revealed_.insert(id);
    emit changed();
    return *it;
}

void TotpPageModel::endFocus() {
    // Cleared before changed() is emitted, so a slot can start the next pending request at once.
    focusing_ = false;
    if (highlightedId_) {
        highlightedId_.reset();
        emit changed();
    }
}

QCoro::Task<std::optional<TotpNotice>> TotpPageModel::copyCode(QString id) {
    const QString code = codeFor(id);
    if (code.isEmpty() || code == kNoCode) {
        co_return std::nullopt;
    }
    try {
        co_await ClipboardService::copyPassword(code);
    } catch (const std::exception& e) {
        co_return TotpNotice{Kind::kFailed, 0, ErrorText(e)};
    }
    co_return TotpNotice{Kind::kCodeCopied};
}

QCoro::Task<std::optional<TotpNotice>> TotpPageModel::remove(QString id) {
    QPointer<TotpPageModel> self(this);
    std::optional<TotpNotice> notice;
    try {
        co_await TotpStore::remove(id);
    } catch (const TotpStoreUnreadableError& e) {
        notice = TotpStore::unreadableNotice(e.backupKey());
    } catch (const std::exception& e) {
        notice = TotpNotice{Kind::kFailed, 0, ErrorText(e)};
    }
    // Loads after a failure too, so the list shows what the store really holds; the notice is a
    // local and is returned even if the model is gone.
    if (self) {
        co_await load();
    }
    co_return notice;
}

bool TotpPageModel::looksLikeVerificationCode(const QString& text) {
    static const QRegularExpression kWhite(QStringLiteral("\\s"));
    static const QRegularExpression kCode(QStringLiteral("^[0-9]{6,8}$"));
    QString compact = text;
    compact.remove(kWhite);
    return kCode.match(compact).hasMatch();
}

TotpPasteAction TotpPageModel::decidePaste(const std::optional<QString>& clipboard) {
    const QString text = clipboard.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return {TotpPasteAction::Kind::kOpenEditor, {}};
    }
    // Asked before the import, so a copied one-time code is reported as such and not parsed as a
    // secret.
    if (looksLikeVerificationCode(text)) {
        return {TotpPasteAction::Kind::kLooksLikeCode, {}};
    }
    return {TotpPasteAction::Kind::kImport, text};
}

QCoro::Task<TotpImportStep> TotpPageModel::importText(QString text) {
    TotpImportStep step;
    TotpImportResult parsed;
    try {
        parsed = TotpService::parseImportText(text);
    } catch (const std::exception&) {
        step.notices.push_back({Kind::kInvalidSecret});
        co_return step;
    }
    if (parsed.skippedHotp > 0) {
        step.notices.push_back({Kind::kImportHotpSkipped, parsed.skippedHotp});
    }
    if (parsed.skippedUnknownParameters > 0) {
        step.notices.push_back(
            {Kind::kImportUnknownParametersSkipped, parsed.skippedUnknownParameters});
    }
    if (parsed.drafts.isEmpty()) {
        // If three HOTP accounts were skipped and no draft is left, the caller gets two notices:
        // three skipped, then none imported.
        step.notices.push_back({Kind::kImportNone});
        co_return step;
    }
    if (parsed.drafts.size() >= 2) {
        step.toReview = std::move(parsed.drafts);
        co_return step;
    }
    step.notices += co_await add(std::move(parsed.drafts));
    co_return step;
}

QCoro::Task<QList<TotpNotice>> TotpPageModel::importReviewed(QList<TotpAccountDraft> selected) {
    // Without this exit an empty selection could come back from add() as kAlreadyImported.
    if (selected.isEmpty()) {
        co_return QList<TotpNotice>{};
    }
    co_return co_await add(std::move(selected));
}

QCoro::Task<QList<TotpNotice>> TotpPageModel::add(QList<TotpAccountDraft> drafts) {
    QPointer<TotpPageModel> self(this);
    QList<TotpItem> added;
    try {
        added = co_await TotpStore::addFromDrafts(std::move(drafts));
    } catch (const TotpStoreUnreadableError& e) {
        logLine(QStringLiteral("[TotpPage] import refused: ") + ErrorText(e));
        co_return QList<TotpNotice>{TotpStore::unreadableNotice(e.backupKey())};
    } catch (const std::exception& e) {
        // The drafts were parsed already: what fails here is the key or the store.
        logLine(QStringLiteral("[TotpPage] import failed: ") + ErrorText(e));
        co_return QList<TotpNotice>{{Kind::kSaveFailed, 0, ErrorText(e)}};
    }
    // The count is of the accounts the store returned as added, not of the drafts: 3 drafts with 2
    // added report 2, and none added is reported as already imported.
    const TotpNotice notice = added.isEmpty()
                                  ? TotpNotice{Kind::kAlreadyImported}
                                  : TotpNotice{Kind::kImportDone, static_cast<int>(added.size())};
    if (self) {
        co_await load();
    }
    co_return QList<TotpNotice>{notice};
}

QString TotpPageModel::reviewTitle(const TotpAccountDraft& draft) {
    QStringList parts;
    if (!draft.issuer.isEmpty()) {
        parts << draft.issuer;
    }
    if (!draft.label.isEmpty()) {
        parts << draft.label;
    }
    if (parts.isEmpty()) {
        return QString(draft.secret.size(), QChar(0x2022));
    }
    return parts.join(QStringLiteral(" \u2014 "));
}

QString TotpPageModel::reviewSubtitle(const TotpAccountDraft& draft) {
    return QStringLiteral("%1 \u00B7 %2 digits \u00B7 %3s")
        .arg(draft.algorithm)
        .arg(draft.digits)
        .arg(draft.period);
}

}  // namespace app
