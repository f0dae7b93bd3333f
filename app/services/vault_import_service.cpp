/*
 * Takes a vault file to the merge in stages, and each stage can end the import with an outcome.
 * The file is read and decoded on a background thread, a PIN found in the text is confirmed
 * through the caller's prompt, and then the text goes to the merge. The PIN check has to come
 * first: a refused import never reaches the merge. Exceptions caught on the way are turned into
 * outcomes too.
 */
#include "services/vault_import_service.h"

#include <QStringDecoder>
#include <string>
#include <variant>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/merge_password_service.h"
#include "utils/background_task.h"
#include "utils/log.h"
#include "utils/regular_file.h"

namespace app {

namespace {

ImportOutcome Ends(ImportOutcome::Kind kind, QString text = {}) {
    ImportOutcome outcome;
    outcome.kind = kind;
    outcome.text = std::move(text);
    return outcome;
}

// The file's text, or how reading it ended. Runs off the UI thread.
std::variant<QString, ImportOutcome> ReadFile(const QString& path) {
    using Kind = ImportOutcome::Kind;
    const RegularFileRead read = readRegularFile(path, VaultImportService::kMaxFileBytes);
    switch (read.status) {
        case RegularFileRead::Status::kRead:
            break;
        case RegularFileRead::Status::kMissing:
            return Ends(Kind::kFileDoesNotExist);
        case RegularFileRead::Status::kNotRegular:
            return Ends(Kind::kNotAFile);
        case RegularFileRead::Status::kTooLarge:
            return Ends(Kind::kFileTooLarge);
        case RegularFileRead::Status::kFailed:
            return Ends(Kind::kImportError, read.error);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object, and storing it as a QString runs the conversion; with auto,
    // hasError below would be asked before anything was decoded. Bad bytes do not throw, they
    // become replacement characters and set the error.
    QString text = decoder.decode(read.bytes);
    if (decoder.hasError()) {
        return Ends(Kind::kImportError, QStringLiteral("The file is not UTF-8 text"));
    }
    return text;
}

}  // namespace

QCoro::Task<ImportOutcome> VaultImportService::importFile(QString path, PasscodePrompt prompt) {
    // A placeholder: the background result overwrites it, or the catch returns before it is read.
    std::variant<QString, ImportOutcome> read = ImportOutcome{};
    try {
        // Named before the wait: a lambda made inside the awaited expression would be destroyed
        // twice by this compiler's coroutines.
        auto reading = [path = std::move(path)]() { return ReadFile(path); };
        read = co_await runInBackground(std::move(reading));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Import error: ") + QString::fromUtf8(e.what()));
        co_return Ends(ImportOutcome::Kind::kImportError, QString::fromUtf8(e.what()));
    }
    if (auto* ended = std::get_if<ImportOutcome>(&read)) {
        // A missing, irregular or oversized file is told by its kind alone; kImportError is the
        // outcome of ReadFile that brings a text to log.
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
        // An empty optional means go on. The text is passed by reference across the wait, which
        // works because this coroutine's frame keeps it until the check is done.
        if (std::optional<ImportOutcome> stop =
                co_await verifyPasscodeIfNeeded(text, std::move(prompt))) {
            co_return *stop;
        }
        const QString code = co_await MergePasswordService::mergeImportedPasswords(text);
        ImportOutcome outcome;
        // The code is kept on success and failure alike; the readable text is set for a failure
        // alone.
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
    // The whole text is read for it, off the UI thread. Not an object, or no PIN in it: the
    // merge says what is wrong with it, if anything.
    auto reading = [text]() {
        // The view points into these bytes, so they must outlive the call; the result is a string
        // of its own.
        const QByteArray utf8 = text.toUtf8();
        return MergePasswordService::readPassCode(std::string_view(utf8.constData(), utf8.size()));
    };
    const std::optional<std::string> stored = co_await runInBackground(std::move(reading));
    if (!stored) {
        co_return std::nullopt;
    }
    const std::optional<QString> secret = AppConfig::appSecret();
    // Tested after a PIN was found, so a text without one can be imported with no app secret
    // configured.
    if (!secret || secret->isEmpty()) {
        co_return Ends(Kind::kAppSecretMissing);
    }
    QString expected;
    try {
        expected = EncryptionService::decryptWithKey(QString::fromStdString(*stored), *secret);
    } catch (const std::exception&) {
        // Caught here to give the failure its own kind; in processContent it would end as
        // kProcessingError.
        co_return Ends(Kind::kPasscodeDecryptFail);
    }
    bool confirmed = false;
    // The prompt receives the decrypted PIN and answers whether it was confirmed. With no prompt
    // given, confirmed stays false, so a text with a PIN ends as kNothing and is not merged.
    if (prompt) {
        confirmed = co_await prompt(std::move(expected));
    }
    if (!confirmed) {
        co_return Ends(Kind::kNothing);
    }
    co_return std::nullopt;
}

}  // namespace app
