// The invoke handler of the program's own thirty commands.
#pragma once
#include "core.hpp"

namespace vhx {

struct Shell;  // the desktop shell that delivered the call (windows, tray, events)

// One call from a web view, as the shell hands it over.
struct Invocation {
  std::string name;
  Json args;                 // the argument object (any JSON value; members are looked up by key)
  bool bytes_payload = false;  // the call carried raw bytes instead of JSON
  std::string window_label;
  Shell* shell = nullptr;
  EmitFn emit;                                   // to every web view, from any thread
  std::function<void(const Outcome&)> respond;  // exactly once, from any thread
};

// Runs one of the thirty commands. Answers false (and sends nothing) for any other name.
bool dispatch_command(Invocation inv);

// True for one of the thirty names (exact, case-sensitive).
bool is_command_name(std::string_view name);

// Tray tooltip, owned by the shell.
Outcome update_tray_tooltip(Shell* shell, const std::string& text);

}  // namespace vhx
