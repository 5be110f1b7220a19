// The invoke handler of the program's own commands (every name without the "plugin:" prefix).
#pragma once
#include "shell.hpp"

namespace vhx {

// Runs one of the program's commands. Answers false (and sends nothing) for any other name.
bool dispatch_command(Invocation inv);

// Connects to the credential store on the credential commands' own thread, ahead of the page's
// first call (the connection and its session take longer than a call).
void prepare_credential_store();

// True for the name of one of the program's commands (exact, case-sensitive).
bool is_command_name(std::string_view name);

// The names of the program's commands, in the order they are listed.
std::vector<std::string_view> command_names();

}  // namespace vhx
