// The import of a vault file: the file checks, the passcode check of a file that carries the
// exporting installation's lock PIN, and the merge. Any text the merge reads is accepted (an
// export file, another transfer envelope, a bare map of categories).
//
// Contract, for the settings page:
// - Only a regular file of at most kMaxFileBytes is read, as strict UTF-8; a directory, a
//   device, a pipe or a larger file is refused before it is read whole.
// - A file whose "app"."encryptedPassCode" is a non-empty text is merged only after the
//   prompt confirmed the PIN decrypted from it under APP_SECRET; without APP_SECRET, or when it
//   does not decrypt, nothing is asked and nothing merged.
// - The vault changes only through a merge that answers "success" (the merge stores nothing
//   when the vault part fails). Nothing here throws: every end is an outcome.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace app {

struct ImportOutcome {
    enum class Kind {
        kNothing,              // the user gave up: no message
        kSuccess,              // merged
        kMergeFailed,          // `text` is the merge result's fixed English text
        kFileDoesNotExist,     // nothing at the path
        kNotAFile,             // a directory or another thing that is not a regular file
        kFileTooLarge,         // beyond kMaxFileBytes
        kAppSecretMissing,     // the file carries a PIN and no APP_SECRET is configured
        kPasscodeDecryptFail,  // the file's PIN does not decrypt under APP_SECRET
        kImportError,          // the file could not be read; `text` says why
        kProcessingError,      // the check or the merge failed unexpectedly; `text` says why
    };
    Kind kind = Kind::kNothing;
    QString text;
    // The merge's result code, when the merge ran.
    QString mergeCode;
};

class VaultImportService {
public:
    VaultImportService() = delete;

    static constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;

    // Asks the user for the PIN that `expected` holds; true when it was confirmed, false when
    // the user gave up (or the asking screen is gone).
    using PasscodePrompt = std::function<QCoro::Task<bool>(QString expected)>;

    // The whole import of the file at `path`.
    static QCoro::Task<ImportOutcome> importFile(QString path, PasscodePrompt prompt);
    // The passcode check and the merge of a file's text.
    static QCoro::Task<ImportOutcome> processContent(QString text, PasscodePrompt prompt);
    // None when the import may go on; otherwise how it ends.
    static QCoro::Task<std::optional<ImportOutcome>> verifyPasscodeIfNeeded(const QString& text,
                                                                            PasscodePrompt prompt);
};

}  // namespace app
