#include "services/program_module.h"

#include <QDir>
#include <QLibrary>
#include <memory>
#include <vector>

#include "services/app_binding.h"
#include "services/crash_record.h"

namespace app {

QString programModulePath(const char* file) {
    const QString folder = AppBinding::dataPath();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(file));
}

namespace detail {

QFunctionPointer programModuleEntry(const QString& path, const char* symbol, QString* error) {
    // Kept loaded: what the modules made lives on in the program.
    static std::vector<std::unique_ptr<QLibrary>> kept;
    auto library = std::make_unique<QLibrary>(path);
    library->setLoadHints(QLibrary::PreventUnloadHint);
    const QFunctionPointer entry = library->resolve(symbol);
    if (!entry) {
        *error = library->errorString();
        return nullptr;
    }
    kept.push_back(std::move(library));
    // A crash inside it from now on is named by its module.
    CrashRecorder::refreshModules();
    return entry;
}

}  // namespace detail

}  // namespace app
