// The arguments of the shell's own "plugin:…|…" commands, read as exactly as the program's own
// commands' (the same invalid-args texts). Each reader answers the whole error text on failure.
#pragma once
#include "core.hpp"

namespace vhx {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// dialog open and save: {options: {title, filters, multiple, directory, defaultPath}}
struct FileDialogArgs {
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

// dialog message, ask and confirm: {message, title, kind}
struct MessageDialogArgs {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // info, warning or error
};

// event listen, unlisten, emit and emit_to
struct EventArgs {
  std::string event;
  std::optional<uint32_t> id;         // listen: the page's handler id; unlisten: the listener's id
  std::optional<std::string> target;  // emit_to: the window label; none for every window
  Json payload;
};

// window commands: {label} (the calling window when absent) and, for set_size and
// set_position, {value: {width, height} | {x, y}}, also wrapped as {Physical: …} or {Logical: …}
struct WindowArgs {
  std::optional<std::string> label;
  double first = 0, second = 0;  // width and height, or x and y
};

std::optional<std::string> read_file_dialog_args(std::string_view cmd, const Json& args, bool bytes,
                                                 FileDialogArgs& out);
std::optional<std::string> read_message_dialog_args(std::string_view cmd, const Json& args, bool bytes,
                                                    MessageDialogArgs& out);
std::optional<std::string> read_event_args(std::string_view cmd, const Json& args, bool bytes, EventArgs& out);
std::optional<std::string> read_window_args(std::string_view cmd, const Json& args, bool bytes, WindowArgs& out);

}  // namespace vhx
