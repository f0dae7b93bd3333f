// The way the vault asks the authenticator page to reveal and open one account: a request is
// posted with the account's id and stays posted until a page takes it. Every request is new,
// so asking twice for the same account is seen twice.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace app {

class TotpFocusRequest : public QObject {
    Q_OBJECT
public:
    static TotpFocusRequest& instance();

    // Posts a request for `id`, replacing one not taken yet; an empty id does nothing.
    static void focus(const QString& id);
    // The posted request, taken: a second call gives nothing until the next focus().
    std::optional<QString> take();
    bool hasPending() const { return pending_.has_value(); }

signals:
    // A request was posted.
    void posted();

private:
    TotpFocusRequest() = default;
    std::optional<QString> pending_;
};

}  // namespace app
