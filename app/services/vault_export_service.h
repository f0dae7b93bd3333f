// The vault export file: the transfer envelope other installations read, with the program's
// name and version and the lock PIN beside the key, and no authenticator accounts.
//
// Contract, for the settings page and for whoever reads these files:
// - The name is "korvane_export_" and the local time as YYYY-MM-DDTHH-MM-SS, then ".json".
// - The bytes are compact UTF-8 JSON without byte-order mark or final line break:
//   {"app":{"name":"Brantholm","version":...,"fingerprint":...,"encryptedPassCode":...},
//    "data":<the stored vault, categories and entries in their stored order>}.
//   "fingerprint" is the device key string and "encryptedPassCode" the lock PIN, each
//   encrypted under APP_SECRET; each is the empty text without APP_SECRET or without a key or
//   PIN. Passwords stay encrypted under this installation's device key.
// - A file is written whole or not at all: the bytes go to a private file beside the target,
//   which takes the target's name only once every byte is on disk, with mode 0600; an earlier
//   file of that name stays as it was until then.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace app {

struct VaultExport {
    QString fileName;
    QByteArray bytes;
};

// The file could not be written; nothing of it is left at the target.
class ExportWriteError : public std::runtime_error {
public:
    ExportWriteError(const std::string& message, bool folderNotWritable)
        : std::runtime_error(message), folderNotWritable_(folderNotWritable) {}
    // The folder refuses new files (its permissions, a read-only medium).
    bool folderNotWritable() const { return folderNotWritable_; }

private:
    bool folderNotWritable_;
};

class VaultExportService {
public:
    VaultExportService() = delete;

    static constexpr const char* kFilePrefix = "korvane_export_";
    static constexpr const char* kAppName = "Brantholm";

    // The suggested file name for an export made at `at` (local time).
    static QString fileName(std::chrono::system_clock::time_point at);

    // The file for the vault as stored now, named for the clock's now. None when no vault is
    // stored (absent or the empty text). Throws when the stored value is not a JSON object,
    // the store or the secure store fails, or encryption fails.
    static QCoro::Task<std::optional<VaultExport>> build();

    // Writes `bytes` at `path` as described above. Throws ExportWriteError.
    static void writeFile(const QString& path, const QByteArray& bytes);
};

}  // namespace app
