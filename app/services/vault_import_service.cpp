#include "services/vault_import_service.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <nlohmann/json.hpp>
#include <variant>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/merge_password_service.h"
#include "utils/log.h"

namespace app {

namespace {

ImportOutcome Ends(ImportOutcome::Kind kind, QString text = {}) {
    ImportOutcome outcome;
    outcome.kind = kind;
    outcome.text = std::move(text);
    return outcome;
}

// The file's text, or how reading it ended.
std::variant<QString, ImportOutcome> ReadFile(const QString& path) {
    using Kind = ImportOutcome::Kind;
    const QFileInfo info(path);
    if (!info.exists()) {
        return Ends(Kind::kFileDoesNotExist);
    }
    if (!info.isFile()) {
        return Ends(Kind::kNotAFile);
    }
    if (info.size() > VaultImportService::kMaxFileBytes) {
        return Ends(Kind::kFileTooLarge);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Ends(Kind::kImportError, file.errorString());
    }
    // A pipe or a device passes for a file by name only; its size says nothing.
    if (file.isSequential()) {
        return Ends(Kind::kNotAFile);
    }
    // One byte more than allowed tells a file that grew since it was looked at.
    const QByteArray bytes = file.read(VaultImportService::kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return Ends(Kind::kImportError, file.errorString());
    }
    if (bytes.size() > VaultImportService::kMaxFileBytes) {
        return Ends(Kind::kFileTooLarge);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return Ends(Kind::kImportError, QStringLiteral("The file is not UTF-8 text"));
    }
    return text;
}

}  // namespace

QCoro::Task<ImportOutcome> VaultImportService::importFile(QString path, PasscodePrompt prompt) {
    std::variant<QString, ImportOutcome> read = ImportOutcome{};
    try {
        read = ReadFile(path);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Import error: ") + QString::fromUtf8(e.what()));
        co_return Ends(ImportOutcome::Kind::kImportError, QString::fromUtf8(e.what()));
    }
    if (auto* ended = std::get_if<ImportOutcome>(&read)) {
        if (ended->kind == ImportOutcome::Kind::kImportError) {
            logLine(QStringLiteral("Import error: ") + ended->text);
        }
        co_return *ended;
    }
    co_return co_await processContent(std::get<QString>(std::move(read)), std::move(prompt));
}

QCoro::Task<ImportOutcome> VaultImportService::processContent(QString text, PasscodePrompt prompt) {
    QString error;
    try {
        if (std::optional<ImportOutcome> stop =
                co_await verifyPasscodeIfNeeded(text, std::move(prompt))) {
            co_return *stop;
        }
        const QString code = co_await MergePasswordService::mergeImportedPasswords(text);
        ImportOutcome outcome;
        outcome.mergeCode = code;
        if (code == QLatin1String(MergePasswordService::kSuccess)) {
            outcome.kind = ImportOutcome::Kind::kSuccess;
        } else {
            outcome.kind = ImportOutcome::Kind::kMergeFailed;
            outcome.text = MergePasswordService::resultText(code);
        }
        co_return outcome;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    logLine(QStringLiteral("Process import error: ") + error);
    co_return Ends(ImportOutcome::Kind::kProcessingError, error);
}

QCoro::Task<std::optional<ImportOutcome>> VaultImportService::verifyPasscodeIfNeeded(
    const QString& text, PasscodePrompt prompt) {
    using Kind = ImportOutcome::Kind;
    const QByteArray utf8 = text.toUtf8();
    const std::optional<nlohmann::ordered_json> root =
        MergePasswordService::parseStrict(std::string_view(utf8.constData(), utf8.size()));
    // Not an object: the merge says what is wrong with it.
    if (!root || !root->is_object()) {
        co_return std::nullopt;
    }
    const auto appMember = root->find("app");
    if (appMember == root->end() || !appMember->is_object()) {
        co_return std::nullopt;
    }
    const auto stored = appMember->find("encryptedPassCode");
    if (stored == appMember->end() || !stored->is_string() ||
        stored->get_ref<const std::string&>().empty()) {
        co_return std::nullopt;
    }
    const std::optional<QString> secret = AppConfig::appSecret();
    if (!secret || secret->isEmpty()) {
        co_return Ends(Kind::kAppSecretMissing);
    }
    QString expected;
    try {
        expected = EncryptionService::decryptWithKey(
            QString::fromStdString(stored->get<std::string>()), *secret);
    } catch (const std::exception&) {
        co_return Ends(Kind::kPasscodeDecryptFail);
    }
    bool confirmed = false;
    if (prompt) {
        confirmed = co_await prompt(std::move(expected));
    }
    if (!confirmed) {
        co_return Ends(Kind::kNothing);
    }
    co_return std::nullopt;
}

}  // namespace app
