// Our desktop shell on GTK 3 and WebKitGTK: windows by label, the custom scheme that serves the
// embedded front end, the script bridge, events to every web view, the tray and global shortcuts.
#pragma once
#include "config.hpp"
#include "core.hpp"

namespace vhx {

struct Shell;

// One call from a web view, as the bridge hands it over to the shell's commands or to the
// program's invoke handler.
struct Invocation {
  std::string name;
  Json args;                   // the argument object (any JSON value; members are looked up by key)
  bool bytes_payload = false;  // the call carried raw bytes instead of JSON
  std::string window_label;
  Shell* shell = nullptr;
  EmitFn emit;                           // to every web view, from any thread
  std::function<void(Outcome)> respond;  // exactly once, from any thread
};

struct ShellOptions {
  bool automation = false;  // allow WebDriver automation (only when asked for at start)
};

// One facility of the application, started once the context exists. An error text ends start-up.
struct Facility {
  std::string name;
  std::function<std::optional<std::string>(Shell*)> start;
};

// What the program assembles the application from.
struct AppBuilder {
  std::vector<Facility> facilities;                         // started in this order
  std::function<std::optional<std::string>(Shell*)> setup;  // after the configured windows exist
  std::function<bool(Invocation)> invoke_handler;           // the program's own commands
};

// What a web view asks permission for. Only our own pages get anything: the clipboard (Edit >
// Copy and Paste) and notifications (the low-balance notice); every other request is denied.
enum class PermissionKind { Clipboard, Notification, Other };
bool shell_permission_allowed(PermissionKind kind, const char* page_uri);

// Runs the application with a built context: starts the facilities in order, opens the display,
// creates the configured windows marked for start, calls the setup hook and processes events until
// the last window has closed. A failure on the way ends the process with status 101.
void shell_run_app(AppBuilder builder, AppContext ctx, ShellOptions options);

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

// Ends start-up: one line on standard error, exit status 101.
[[noreturn]] void shell_fatal(const std::string& message);

}  // namespace vhx
