/*
 * Answers the program's name, version text and build number from constants built into it, unless a
 * test has installed a reader, whose answer then takes their place.
 */
#include "services/package_info.h"

#include "config/app_version.h"

namespace app {

namespace {

PackageInfo::Reader& ReaderOverride() {
    static PackageInfo::Reader reader;
    return reader;
}

}  // namespace

QCoro::Task<PackageInfo> PackageInfo::read() {
    // An empty std::function tests false, so the built-in values follow.
    if (const Reader& reader = ReaderOverride()) {
        co_return reader();
    }
    co_return PackageInfo{QStringLiteral("Murelin Local"),
                          QString::fromLatin1(version::kVersionName),
                          QString::number(version::kBuildNumber)};
}

void PackageInfo::setReaderForTesting(Reader reader) {
    ReaderOverride() = std::move(reader);
}

}  // namespace app
