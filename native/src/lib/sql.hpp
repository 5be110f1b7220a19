// The SQL bridge the front end uses through "plugin:sql|…" commands.
#pragma once
#include "core.hpp"

namespace vhx {

// Runs one call of the SQL facility: cmd is "load", "execute", "select" or "close".
// `done` is called exactly once, possibly from another thread.
void sql_invoke(const std::string& cmd, const Json& args, std::function<void(Outcome)> done);

}  // namespace vhx
