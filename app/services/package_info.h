// The application's version information, as the platform reports it for the running program:
// its name, version text and build number. Tests install a reader of their own, also one that
// fails, to stand for a platform that cannot tell.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace app {

struct PackageInfo {
    QString appName;
    QString version;      // "2.2.6"
    QString buildNumber;  // "34"

    // Throws when the information cannot be read.
    static QCoro::Task<PackageInfo> read();
    using Reader = std::function<PackageInfo()>;
    // An empty reader goes back to this build's own information.
    static void setReaderForTesting(Reader reader);
};

}  // namespace app
