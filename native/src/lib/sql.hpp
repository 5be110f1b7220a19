// The SQL bridge the front end uses through "plugin:sql|…" commands.
#pragma once
#include "core.hpp"

namespace vhx {

// Runs one call of the SQL facility: cmd is "load", "execute", "select", "close", "path" (the
// database's file) or "set_aside" (closes the database and renames its file and journal files
// to "vhx-damaged-<stamp>.db…" in the same folder, answering that name; the next load starts anew).
// A select answers its rows with the column names given once per statement:
// [{"columns":["id","title"],"rows":[["a","First"],…]},…], a block for each statement of the
// text that answered rows; the page's bridge module rebuilds the records keyed by column.
// `done` is called exactly once, possibly from another thread.
void sql_invoke(const std::string& cmd, Json args, std::function<void(Outcome)> done);

}  // namespace vhx
