// The six window functions the program exports, called from the module. The program itself is
// the library: each call looks its function up by name again and calls it at once. A function
// that is not there (the module runs inside another program, or the program is older) makes
// the call do nothing, with one debug line; the visibility query then answers false. Nothing
// here throws.
#pragma once

#include <functional>

namespace app {

void restoreWindowsMainWindow();
void hideWindowsMainWindow();
bool isWindowsMainWindowVisible();  // true only when the program answers exactly 1
void presentWindowsQuickSearch(int width, int height);
void dismissWindowsQuickSearch(bool restore);
void setWindowsDeferCloseForTip(bool defer);

// Finds an exported function by name; null when it is not there. The program's own lookup
// opens the running executable once and keeps it; tests put in theirs (empty: the program's).
using ExportLookup = std::function<void*(const char* name)>;
void setExportLookup(ExportLookup lookup);

}  // namespace app
