/*
 * Checks an address, then hands it to one opener shared by the whole process, or to
 * QDesktopServices while none is set.
 */
#include "widgets/external_link.h"

#include <QDesktopServices>

#include "services/app_update_service.h"

namespace app {

namespace {

ExternalLink::Opener& InstalledOpener() {
    static ExternalLink::Opener opener;
    return opener;
}

}  // namespace

bool ExternalLink::open(const QString& address) {
    const QString trimmed = address.trimmed();
    if (!AppUpdateService::isOpenableAddress(trimmed)) {
        return false;
    }
    // The trimmed text that passed the check is also the one parsed.
    const QUrl url(trimmed, QUrl::StrictMode);
    const Opener& opener = InstalledOpener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

void ExternalLink::setOpener(Opener opener) {
    InstalledOpener() = std::move(opener);
}

}  // namespace app
