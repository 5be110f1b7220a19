// Our desktop shell on GTK 3 and WebKitGTK: windows by label, the custom scheme that serves the
// embedded front end, the script bridge, events to every web view, the tray and global shortcuts.
#pragma once
#include "config.hpp"
#include "core.hpp"

namespace vhx {

struct Shell;

struct ShellOptions {
  bool automation = false;  // allow WebDriver automation (only when asked for at start)
};

// Creates the shell for a built context. Call after gtk has been initialised.
Shell* shell_create(AppContext ctx, ShellOptions options);
const AppContext& shell_context(Shell* shell);

// Windows by label.
bool shell_build_window(Shell* shell, const WindowConfig& config, std::string* error);
bool shell_has_window(Shell* shell, const std::string& label);
bool shell_window_is_visible(Shell* shell, const std::string& label);
bool shell_window_show(Shell* shell, const std::string& label);
bool shell_window_hide(Shell* shell, const std::string& label);
bool shell_window_unminimize(Shell* shell, const std::string& label);
bool shell_window_set_focus(Shell* shell, const std::string& label);

// Sends an event with a JSON payload to every web view. Safe from any thread.
void shell_emit(Shell* shell, const std::string& event, const Json& payload);
EmitFn shell_emitter(Shell* shell);

// Tray icon by id.
bool shell_create_tray(Shell* shell, const std::string& id, const std::string& tooltip, std::string* error);
bool shell_set_tray_tooltip(Shell* shell, const std::string& id, const std::string& tooltip);

// Global shortcuts ("Alt+L"); the handler runs on the main thread with pressed = true/false.
using ShortcutHandler = std::function<void(const std::string& shortcut, bool pressed)>;
bool shell_register_shortcut(Shell* shell, const std::string& shortcut, ShortcutHandler handler, std::string* error);

// Runs `fn` on the main thread (at once when already there).
void shell_on_main(std::function<void()> fn);

// Runs the event loop until the last window has closed.
void shell_run(Shell* shell);

}  // namespace vhx
