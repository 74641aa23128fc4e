#pragma once

// The plugins the host registers, and how the UI module reaches them: every plugin answers method
// calls on its own channel of the shared messenger, in the standard method encoding. Plugins that
// report events send method calls (no reply expected) on a second channel, on which the module
// installs a handler. Arguments are maps with text keys; sizes and positions are logical pixels
// as doubles (int32 and int64 are accepted too). A call with missing or mistyped arguments gets
// the error "bad-arguments"; an unknown method gets the not-implemented reply.
namespace viewhost::plugins {

// Registration order.
inline constexpr char kConnectivity[] = "connectivity";
inline constexpr char kMessagingCore[] = "messaging_core";
inline constexpr char kPermissions[] = "permissions";
inline constexpr char kScreen[] = "screen";
inline constexpr char kUrlOpener[] = "url_opener";
inline constexpr char kWindowManager[] = "window_manager";

// check -> list of text, each one of "wifi", "ethernet", "mobile", "bluetooth", "vpn", "other";
//          ["none"] when no network is up.
inline constexpr char kConnectivityChannel[] = "tovren/connectivity";
// changed(list of text as for check), sent when the answer of check changes.
inline constexpr char kConnectivityEventsChannel[] = "tovren/connectivity/events";

// initializeCore -> empty list (no app is configured on the desktop); nothing else is served.
inline constexpr char kMessagingCoreChannel[] = "tovren/messaging_core";

// checkPermissionStatus {permission: text} -> "granted"
// requestPermissions {permissions: list of text} -> map text -> "granted"
// openAppSettings -> false (the desktop has no per-application settings page)
// Desktop programs are not asked for these permissions, so every answer is "granted".
inline constexpr char kPermissionsChannel[] = "tovren/permissions";

// getPrimaryDisplay -> display; getAllDisplays -> list of displays (primary first);
// getCursorScreenPoint -> {x, y}.
// A display is {id: text, name: text, size: {width, height}, visiblePosition: {x, y},
// visibleSize: {width, height}, scaleFactor: double}; the visible area leaves out panels.
inline constexpr char kScreenChannel[] = "tovren/screen";

// canLaunch {url} -> bool: the scheme is one the opener hands on and the address is well formed.
// launch {url, mode?: text, headers?: map} -> true when the system opened it.
// Only http, https, mailto, tg, whatsapp and instagram addresses are handed on; others give the
// error "refused-scheme". A system that cannot open an allowed address gives "open-failed".
// The system browser cannot be given request headers, so headers are not passed on.
inline constexpr char kUrlOpenerChannel[] = "tovren/url_opener";

// getBounds -> {x, y, width, height} (x, y: the frame's top-left; width, height: the content)
// setSize {width, height}; setPosition {x, y}; setMinimumSize {width, height};
// setMaximumSize {width, height}; setSkipTaskbar {skip: bool}; setResizable {resizable: bool};
// setTitle {title}; show; hide; focus; minimize; restore; maximize; unmaximize;
// setFullScreen {fullScreen: bool}; close (as the title-bar close button); destroy (ends the
// program)                                                                  -> null
// isVisible, isFocused, isMinimized, isMaximized, isFullScreen, isResizable,
// isSkipTaskbar                                                             -> bool
inline constexpr char kWindowManagerChannel[] = "tovren/window_manager";
// close, minimize, restore, show, hide, focus, blur (no arguments). "close" follows a close
// request, which the host answers by hiding the window.
inline constexpr char kWindowManagerEventsChannel[] = "tovren/window_manager/events";

}  // namespace viewhost::plugins
