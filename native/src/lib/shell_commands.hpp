// The shell's own "plugin:…|…" commands (windows, events, dialogs, opener, SQL bridge, app info),
// checked against the permission table before they run.
#pragma once
#include "dispatch.hpp"
#include "shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace vhx {

void shell_plugin_command(Shell* shell, Invocation inv);

// The opener: http, https and mailto only, handed to xdg-open without a shell.
Outcome shell_open_external(const std::string& url);
// Starts a program with arguments, no shell, detached. Fails with the reason.
Outcome spawn_detached(const std::vector<std::string>& argv);

// Shell internals the commands use.
GtkWindow* shell_gtk_window(Shell* shell, const std::string& label);
bool shell_start_dragging(Shell* shell, const std::string& label);
std::vector<std::string> shell_window_labels(Shell* shell);
void shell_emit_to(Shell* shell, const std::optional<std::string>& target, const std::string& event,
                   const Json& payload);

}  // namespace vhx
