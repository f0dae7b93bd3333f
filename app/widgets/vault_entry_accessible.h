// What assistive technology sees of a vault entry row. The row paints its lines and actions
// itself, so without help a screen reader would find one unnamed item: here the row is a group
// named after its title, with its three lines (title, password, description) as texts and its
// actions as buttons named by their tooltips, in the order Tab visits them. A line being edited
// is its editor instead. Pressing a part does what a click on it does.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace app {

class VaultEntryItem;

// Installed once for the whole program; answers for VaultEntryItem objects only.
QAccessibleInterface* VaultEntryAccessibleFactory(const QString& key, QObject* object);
void InstallVaultEntryAccessibility();

// Tells assistive technology that the keyboard stop `stop` of `row` has the focus.
void NotifyVaultEntryStopFocused(VaultEntryItem* row, int stop);

}  // namespace app
