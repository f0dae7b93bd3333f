// Addresses opened outside the program, in the platform's default handler (the browser for a
// web address). Only an absolute https address with a host is ever handed over.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace app {

class ExternalLink {
public:
    ExternalLink() = delete;

    // Asks the platform to open the address; true when it says it did.
    using Opener = std::function<bool(const QUrl& address)>;

    // False without asking anyone when the address is not an absolute https address with a
    // host; otherwise what the platform answers.
    static bool open(const QString& address);

    // Tests put their own opener in; an empty one goes back to the platform's.
    static void setOpener(Opener opener);
};

}  // namespace app
