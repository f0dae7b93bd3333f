/*
 * Asks the user for a JSON file path and hands it back through a coroutine. open() and save()
 * first look for a picker set by a test and otherwise go to Ask, where the presence of a suggested
 * name selects the save dialog. The dialog's signals then finish a one-shot result that the
 * coroutine awaits.
 */
#include "widgets/vault_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

#include "utils/one_shot.h"

namespace app {

namespace {

VaultFileDialogs::Picker& PickerOverride() {
    // Starts empty, which tests as false, so the real dialogs are used until a picker is set.
    static VaultFileDialogs::Picker picker;
    return picker;
}

QCoro::Task<std::optional<QString>> Ask(QWidget* context, QString title,
                                        std::optional<QString> suggestedName) {
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    if (suggestedName) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension gets one: "backup" becomes "backup.json".
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->setDirectory(QDir::homePath());
        dialog->selectFile(*suggestedName);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    OneShot<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected,
                     [chosen](const QString& path) { chosen.finish(path); });
    QObject::connect(dialog, &QFileDialog::rejected, [chosen]() { chosen.finish(std::nullopt); });
    // Covers a dialog destroyed with its parent window, where neither other signal fires and the
    // awaiting coroutine would never resume. Because the dialog deletes itself on close, this also
    // runs after a normal answer, so the first finish has to be the one that counts.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() { chosen.finish(std::nullopt); });
    // Returns at once, without a nested event loop; the dialog must not be touched after the
    // await, as it may be deleted by then.
    dialog->open();
    co_return co_await chosen;
}

}  // namespace

void VaultFileDialogs::setPickerForTesting(Picker picker) {
    PickerOverride() = std::move(picker);
}

QCoro::Task<std::optional<QString>> VaultFileDialogs::open(QWidget* context, QString title) {
    if (const Picker& picker = PickerOverride()) {
        co_return co_await picker(title, std::nullopt);
    }
    co_return co_await Ask(context, title, std::nullopt);
}

QCoro::Task<std::optional<QString>> VaultFileDialogs::save(QWidget* context, QString title,
                                                           QString suggestedName) {
    if (const Picker& picker = PickerOverride()) {
        co_return co_await picker(title, suggestedName);
    }
    co_return co_await Ask(context, title, suggestedName);
}

}  // namespace app
