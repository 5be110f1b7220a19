// The shell's own "plugin:…|…" commands (windows, events, dialogs, opener, SQL bridge, app info),
// checked against the permission table before they run.
#pragma once
#include "shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace vhx {

void shell_plugin_command(Shell* shell, Invocation inv);

// The folder a file dialog opens in for a proposed name without a folder: the documents folder
// when there is one (`documents` may be null), else the home folder.
std::string dialog_folder_for_bare_name(const char* documents, const std::string& home);

// Shell internals the commands use.
GtkWindow* shell_gtk_window(Shell* shell, const std::string& label);
bool shell_start_dragging(Shell* shell, const std::string& label);
std::vector<std::string> shell_window_labels(Shell* shell);
void shell_emit_to(Shell* shell, const std::optional<std::string>& target, const std::string& event,
                   const Json& payload);

}  // namespace vhx
