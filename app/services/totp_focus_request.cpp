/*
 * Keeps one pending account id in a shared object; focus() stores it before emitting posted(), so
 * a directly connected slot can already take() it.
 */
#include "services/totp_focus_request.h"

namespace app {

TotpFocusRequest& TotpFocusRequest::instance() {
    static TotpFocusRequest request;
    return request;
}

void TotpFocusRequest::focus(const QString& id) {
    if (id.isEmpty()) {
        return;
    }
    TotpFocusRequest& request = instance();
    request.pending_ = id;
    emit request.posted();
}

std::optional<QString> TotpFocusRequest::take() {
    std::optional<QString> taken = std::move(pending_);
    // A moved-from optional still counts as holding a value, so without the reset hasPending()
    // would stay true.
    pending_.reset();
    return taken;
}

}  // namespace app
