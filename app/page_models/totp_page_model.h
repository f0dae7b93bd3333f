// The authenticator page's state and operations, without widgets: the accounts as stored, the
// current code and seconds left of each, which codes are shown, the search, the focus request
// from the vault, and the imports. Operations answer the notices the page shows; nothing here
// shows anything. The page owns the timer, the sheets and the scrolling.
//
// The page holds no plain secret: every refresh decrypts each account's secret, computes its
// code and wipes the secret at once; only codes and seconds are kept.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include "models/totp_account_draft.h"
#include "models/totp_item.h"
#include "services/totp_notice.h"

namespace app {

// What the paste button does with the clipboard's text.
struct TotpPasteAction {
    enum class Kind {
        kOpenEditor,     // nothing to paste: the editor for a new account
        kLooksLikeCode,  // totpPasteLooksLikeCode, nothing imported
        kImport,         // `text` goes to importText
    };
    Kind kind;
    QString text;
};

// Where an import stands after the text was read.
struct TotpImportStep {
    // Shown in order (the skipped messages, one per reason, before the outcome). Before a
    // review only the skipped messages stand here, and the review sheet shows them.
    QList<TotpNotice> notices;
    // Two or more accounts: the review sheet asks which of them to add (importReviewed).
    QList<TotpAccountDraft> toReview;
};

class TotpPageModel : public QObject {
    Q_OBJECT
public:
    // The code of an account whose secret does not open or gives no code.
    static inline const QString kNoCode = QStringLiteral("------");

    // `focusId`: the account to reveal and open once the accounts are loaded (the page pushed
    // by the vault). A request already posted through TotpFocusRequest wins over it.
    explicit TotpPageModel(const QString& focusId = {}, QObject* parent = nullptr);

    // --- What the page shows ---

    const QList<TotpItem>& items() const { return items_; }
    // What the page says above the accounts while the store cannot give them: the stored text
    // cannot be read (kStoreUnreadable; nothing is saved over it) or the store failed (kFailed).
    const std::optional<TotpNotice>& storeNotice() const { return storeNotice_; }
    bool isLoading() const { return loading_; }
    const QString& searchQuery() const { return searchQuery_; }
    // The accounts to draw: all of them, or those whose issuer, label, name or linked entry
    // holds the trimmed search text (one substring, any case). An account being focused comes
    // first.
    QList<TotpItem> filteredItems() const;
    // kNoCode while none is known.
    QString codeFor(const QString& id) const;
    // The account's period while no refresh has run yet; 0 when its code failed.
    int remainingFor(const TotpItem& item) const;
    bool isRevealed(const QString& id) const { return revealed_.contains(id); }
    const std::optional<QString>& highlightedId() const { return highlightedId_; }

    // How a card draws a code: hidden as 6 to 8 bullets; the countdown in the warning colour
    // at 5 seconds or less; the bar's share of the period, 0 to 1.
    static int bulletCount(const QString& code);
    static bool isWarning(int secondsLeft);
    static double progress(int secondsLeft, int period);

    // --- Changes from the page ---

    // The search field's text as typed.
    void setSearchQuery(const QString& text);
    void toggleRevealed(const QString& id);

    // Reads the accounts, ends the loading state, then refreshes the codes.
    QCoro::Task<> load();
    // Every account's code and seconds left, made anew; the last refresh to end wins.
    QCoro::Task<> refreshCodes();

    // --- Focus requests ---

    // A request from the vault (the page listens to TotpFocusRequest and hands it on).
    void requestFocus(const QString& id);
    const std::optional<QString>& pendingFocusId() const { return pendingFocusId_; }
    bool isFocusing() const { return focusing_; }
    // Serves the pending request once the accounts are loaded and no other runs: clears the
    // search, highlights the account and reveals its code, and gives it to the page, which
    // scrolls to it and opens it. An id that is not stored is dropped for good.
    std::optional<TotpItem> beginFocus();
    // The page has shown the account; the highlight goes, the code stays revealed.
    void endFocus();

    // --- Operations ---

    // Copies the account's current code; nothing for an account without one.
    QCoro::Task<std::optional<TotpNotice>> copyCode(QString id);
    // After the user confirmed: removes the account (and its vault entry's link), then loads.
    // Accounts that cannot be read answer kStoreUnreadable and stay as they are.
    QCoro::Task<std::optional<TotpNotice>> remove(QString id);

    // Six to eight ASCII digits once white space is taken out.
    static bool looksLikeVerificationCode(const QString& text);
    // The clipboard's text, or nothing when it held none.
    static TotpPasteAction decidePaste(const std::optional<QString>& clipboard);
    // Pasted, file or QR text: one account is added at once, two or more go to review. An add
    // that could not be stored answers kSaveFailed, or kStoreUnreadable when the stored
    // accounts cannot be read (nothing is saved over them).
    QCoro::Task<TotpImportStep> importText(QString text);
    // The accounts ticked in the review sheet; an empty list adds nothing and says nothing.
    QCoro::Task<QList<TotpNotice>> importReviewed(QList<TotpAccountDraft> selected);

    // The review sheet's rows: "issuer — label" (bullets for the secret when both are empty)
    // and "SHA1 · 6 digits · 30s".
    static QString reviewTitle(const TotpAccountDraft& draft);
    static QString reviewSubtitle(const TotpAccountDraft& draft);

signals:
    // The accounts, the loading state, the search, a reveal or the highlight changed.
    void changed();
    // New codes and seconds left (every second).
    void codesChanged();
    // The model cleared the search itself (a focus request); the field follows.
    void searchQueryChanged(const QString& text);

private:
    QCoro::Task<QList<TotpNotice>> add(QList<TotpAccountDraft> drafts);

    QList<TotpItem> items_;
    std::optional<TotpNotice> storeNotice_;
    bool loading_ = true;
    QHash<QString, QString> codes_;
    QHash<QString, int> remaining_;
    QSet<QString> revealed_;
    QString searchQuery_;
    std::optional<QString> highlightedId_;
    std::optional<QString> pendingFocusId_;
    bool focusing_ = false;
};

}  // namespace app
