/*
 * Wraps the stored vault in an export envelope and, as a separate step, writes bytes to disk.
 * build parses the stored text, adds the key string and the PIN encrypted under the app secret,
 * and returns a name and bytes without creating a file; writeFile puts such bytes at a path. The
 * vault's own tokens pass through without being decrypted.
 */
#include "services/vault_export_service.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/lock_service.h"
#include "services/package_info.h"
#include "services/vault_repository.h"
#include "utils/clock.h"

namespace app {

using nlohmann::ordered_json;

QString VaultExportService::fileName(std::chrono::system_clock::time_point at) {
    QString stamp = Clock::localIsoTimestamp(at);
    // Windows does not allow colons in file names. "T14:07:09.123" becomes "T14-07-09": the cut at
    // the first dot drops the fraction and whatever follows it.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    const qsizetype dot = stamp.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        stamp.truncate(dot);
    }
    return QString::fromLatin1(kFilePrefix) + stamp + QStringLiteral(".json");
}

QCoro::Task<std::optional<VaultExport>> VaultExportService::build() {
    const std::optional<std::string> stored = VaultRepository::instance().readStoredText();
    if (!stored || stored->empty()) {
        co_return std::nullopt;
    }
    ordered_json data;
    try {
        // ordered_json keeps members in their stored order; the plain json type would sort them by
        // name.
        data = ordered_json::parse(*stored);
    } catch (const ordered_json::exception&) {
        // The parser's own message can quote the text it stopped at; this fixed one carries
        // nothing of the vault.
        throw std::runtime_error("the stored vault is not valid JSON");
    }
    if (!data.is_object()) {
        throw std::runtime_error("the stored vault is not a JSON object");
    }
    const PackageInfo package = co_await PackageInfo::read();

    QString fingerprint;
    QString encryptedPassCode;
    const std::optional<QString> secret = AppConfig::appSecret();
    // Without the secret neither the key nor the PIN is read, and both members stay empty.
    if (secret && !secret->isEmpty()) {
        const QString keyString = co_await EncryptionService::getKeyString();
        if (!keyString.isEmpty()) {
            fingerprint = EncryptionService::encryptWithKey(keyString, *secret);
        }
        const std::optional<QString> pin = co_await LockService::getStoredPasscode();
        if (pin) {
            encryptedPassCode = EncryptionService::encryptWithKey(*pin, *secret);
        }
    }

    ordered_json appMember = ordered_json::object();
    appMember["name"] = kAppName;
    appMember["version"] = package.version.toStdString();
    appMember["fingerprint"] = fingerprint.toStdString();
    appMember["encryptedPassCode"] = encryptedPassCode.toStdString();
    ordered_json file = ordered_json::object();
    file["app"] = std::move(appMember);
    file["data"] = std::move(data);
    const std::string text = file.dump();
    co_return VaultExport{fileName(Clock::now()), QByteArray(text.data(), qsizetype(text.size()))};
}

void VaultExportService::writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    // Without a private file beside the target there is no whole-or-nothing write: refuse
    // rather than write into the target itself.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        // Looked at after the failed open, to tell its cause: an existing folder without write
        // access gives true, a missing folder false.
        const QFileInfo folder(QFileInfo(path).absolutePath());
        const bool notWritable = folder.isDir() && !folder.isWritable();
        throw ExportWriteError(out.errorString().toStdString(), notWritable);
    }
    // The file holds the vault: readable by its owner only, whatever the folder's defaults.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(bytes) != bytes.size()) {
        // Copied first, because cancelWriting sets an error text of its own.
        const std::string error = out.errorString().toStdString();
        out.cancelWriting();
        throw ExportWriteError(error, false);
    }
    // Buffered bytes can still fail to reach the disk here, so a full write count alone does not
    // mean the file was saved.
    if (!out.commit()) {
        throw ExportWriteError(out.errorString().toStdString(), false);
    }
}

}  // namespace app
