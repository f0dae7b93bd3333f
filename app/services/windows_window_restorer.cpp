/*
 * Turns each window call into a lookup by name followed by a call through a typed pointer. Find()
 * asks the installed lookup, or the running executable when none is installed, and throws when it
 * gets no address. Guarded() wraps both steps, so an exception ends as a log line and a fallback
 * value.
 */
#include "services/windows_window_restorer.h"

#include <dlfcn.h>

#include <QString>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "utils/log.h"

namespace app {

namespace {

// A static inside the function exists from its first use on, whatever the order of start-up. The
// reference lets setExportLookup() replace it.
ExportLookup& InstalledLookup() {
    static ExportLookup lookup;
    return lookup;
}

void* ProgramLookup(const char* name) {
    // The running executable, opened on the first call and kept for the life of the process.
    static void* const program = dlopen(nullptr, RTLD_NOW);
    if (!program) {
        throw std::runtime_error("the running program cannot be opened");
    }
    // Clears any older error, so the text read after dlsym() belongs to this lookup.
    dlerror();
    void* symbol = dlsym(program, name);
    if (!symbol) {
        const char* error = dlerror();
        throw std::runtime_error(error ? error : "symbol not found");
    }
    return symbol;
}

// The cast checks nothing: `Function` must match the exported function's real signature, parameter
// widths included.
template <typename Function>
Function* Find(const char* name) {
    void* symbol = InstalledLookup() ? InstalledLookup()(name) : ProgramLookup(name);
    // Needed for an installed lookup, which answers null for a missing name; ProgramLookup()
    // throws by itself.
    if (!symbol) {
        throw std::runtime_error(std::string("symbol not found: ") + name);
    }
    return reinterpret_cast<Function*>(symbol);
}

// Runs one call; a missing function or a failure becomes the wrapper's debug line.
template <typename Call>
auto Guarded(const char* wrapper, Call call, decltype(call()) fallback) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& e) {
        logLine(QString::fromLatin1(wrapper) + QStringLiteral(" failed: ") +
                QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(QString::fromLatin1(wrapper) + QStringLiteral(" failed: unknown error"));
    }
    return fallback;
}

// Gives a call without a result the bool that Guarded() needs for its fallback.
bool Run(const char* wrapper, const std::function<void()>& call) {
    return Guarded(
        wrapper,
        [&call]() {
            call();
            return true;
        },
        false);
}

}  // namespace

void setExportLookup(ExportLookup lookup) {
    InstalledLookup() = std::move(lookup);
}

void restoreWindowsMainWindow() {
    Run("restoreWindowsMainWindow", [] { Find<void()>("KorvaneShowMainWindow")(); });
}

void hideWindowsMainWindow() {
    Run("hideWindowsMainWindow", [] { Find<void()>("KorvaneHideMainWindow")(); });
}

bool isWindowsMainWindowVisible() {
    return Guarded(
        "isWindowsMainWindowVisible",
        [] { return Find<int32_t()>("KorvaneIsMainWindowVisible")() == 1; }, false);
}

void presentWindowsQuickSearch(int width, int height) {
    Run("presentWindowsQuickSearch", [width, height] {
        Find<void(int32_t, int32_t)>("KorvanePresentQuickSearch")(width, height);
    });
}

void dismissWindowsQuickSearch(bool restore) {
    // The flag crosses as an int32_t, 1 or 0, to match the signature named in Find().
    Run("dismissWindowsQuickSearch",
        [restore] { Find<void(int32_t)>("KorvaneDismissQuickSearch")(restore ? 1 : 0); });
}

void setWindowsDeferCloseForTip(bool defer) {
    Run("setWindowsDeferCloseForTip",
        [defer] { Find<void(int32_t)>("KorvaneSetDeferCloseForTip")(defer ? 1 : 0); });
}

}  // namespace app
