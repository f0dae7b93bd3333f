// The open and save dialogs of the vault file: the toolkit's own dialog inside this window
// (the same on every desktop, driven by the keyboard), JSON files only. Tests answer them
// themselves.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace app {

class VaultFileDialogs {
public:
    VaultFileDialogs() = delete;

    // The chosen file's path; none when cancelled. Throws when the dialog cannot be shown.
    static QCoro::Task<std::optional<QString>> open(QWidget* context, QString title);
    // The chosen path (a file there is replaced once the user confirmed it); none when
    // cancelled.
    static QCoro::Task<std::optional<QString>> save(QWidget* context, QString title,
                                                    QString suggestedName);

    using Picker = std::function<QCoro::Task<std::optional<QString>>(
        QString title, std::optional<QString> suggestedName)>;
    // Answers both dialogs (the suggested name is none for the open dialog); an empty picker
    // goes back to the dialogs.
    static void setPickerForTesting(Picker picker);
};

}  // namespace app
