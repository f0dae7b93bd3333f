// The modules beside the program, in its data folder with the application module: each holds a
// desktop stack that a start does not need (the camera's, Bluetooth's) and offers one function
// with C linkage that answers a table of its functions, the table's version first. A module is
// loaded when first asked for and kept for the rest of the process, since its objects are the
// program's from then on.
#pragma once

#include <QFunctionPointer>
#include <QString>

#include "utils/log.h"

namespace app {

// `file` in the data folder; empty when the program was not started by the engine (no folder).
QString programModulePath(const char* file);

namespace detail {
// The entry `symbol` of the module at `path`, the module kept loaded; null, with the reason in
// `error`, when the module is missing, does not load or has no such entry.
QFunctionPointer programModuleEntry(const QString& path, const char* symbol, QString* error);
}  // namespace detail

// The table the module at `path` answers through `symbol`, when it is of `Table::kVersion`; null
// otherwise, and one line in the log: `what` and the reason.
template <typename Table>
const Table* loadProgramModule(const QString& path, const char* symbol, const QString& what) {
    QString error;
    using Entry = const Table* (*)();
    const auto entry = reinterpret_cast<Entry>(detail::programModuleEntry(path, symbol, &error));
    const Table* table = entry ? entry() : nullptr;
    if (table && table->version != Table::kVersion) {
        table = nullptr;
        error = QStringLiteral("another version");
    }
    if (!table) {
        logLine(what + error);
    }
    return table;
}

}  // namespace app
