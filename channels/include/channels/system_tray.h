// The method channel between the module and the system tray plugin.
//
//   module -> plugin "isAvailable"      no arguments -> bool: a tray host is on the desktop now
//                                        and the icon can be put into it
//   module -> plugin "setIcon"          {"path": text} -> null; the icon is in the tray
//   module -> plugin "setToolTip"       {"toolTip": text} -> null
//   module -> plugin "setContextMenu"   {"items": list of {"id": int, "kind": kKind*,
//                                        "label": text, "checked": bool, "enabled": bool}}
//                                        -> null; replaces the whole menu
//   module -> plugin "popUpContextMenu" no arguments -> null; the menu opens at the pointer
//   module -> plugin "destroy"          no arguments -> null; the icon leaves the tray
//   plugin -> module "onTrayIconMouseDown"      no arguments; left button on the icon
//   plugin -> module "onTrayIconRightMouseDown" no arguments; right button on the icon
//   plugin -> module "onTrayMenuItemClick"      {"id": int}; a menu item was chosen
//   plugin -> module "onTrayAvailabilityChanged" {"available": bool}; a tray host came or went
//                                        (also at start, once the desktop has been asked). The
//                                        icon and its menu are gone either way: while available,
//                                        the module sets them up again.
//
// Failures: "no_tray" from "setIcon" when no tray is shown on this desktop (neither an XEmbed
// nor a StatusNotifier host), "bad_icon" when the file gives no image, "bad_arguments".
#pragma once

namespace channels::system_tray {

inline constexpr const char* kName = "korvane/system_tray";
inline constexpr const char* kIsAvailable = "isAvailable";
inline constexpr const char* kSetIcon = "setIcon";
inline constexpr const char* kSetToolTip = "setToolTip";
inline constexpr const char* kSetContextMenu = "setContextMenu";
inline constexpr const char* kPopUpContextMenu = "popUpContextMenu";
inline constexpr const char* kDestroy = "destroy";
inline constexpr const char* kOnMouseDown = "onTrayIconMouseDown";
inline constexpr const char* kOnRightMouseDown = "onTrayIconRightMouseDown";
inline constexpr const char* kOnMenuItemClick = "onTrayMenuItemClick";
inline constexpr const char* kOnAvailabilityChanged = "onTrayAvailabilityChanged";

inline constexpr const char* kPath = "path";
inline constexpr const char* kToolTip = "toolTip";
inline constexpr const char* kItems = "items";
inline constexpr const char* kId = "id";
inline constexpr const char* kKind = "kind";
inline constexpr const char* kLabel = "label";
inline constexpr const char* kChecked = "checked";
inline constexpr const char* kEnabled = "enabled";
inline constexpr const char* kAvailable = "available";

inline constexpr const char* kKindNormal = "normal";
inline constexpr const char* kKindSeparator = "separator";
inline constexpr const char* kKindCheckbox = "checkbox";

inline constexpr const char* kErrorNoTray = "no_tray";
inline constexpr const char* kErrorBadIcon = "bad_icon";
inline constexpr const char* kErrorBadArguments = "bad_arguments";

}  // namespace channels::system_tray
