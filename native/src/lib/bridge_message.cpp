/*
 * Parses one posted message and checks its fields in turn, so the error text names the first field
 * that does not fit.
 */
#include "bridge_message.hpp"

#include "args.hpp"
#include "json_reader.hpp"

namespace vhx {

std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  const std::string malformed = "malformed bridge message";
  bool too_deep = false;
  std::optional<Json> read = read_json(text, kMaxMessageDepth, &too_deep);
  if (too_deep) return fmt("{}: nested deeper than {} levels", {malformed, std::to_string(kMaxMessageDepth)});
  if (!read || !read->is_object()) return malformed;
  // A mutable reference, so that the arguments can be moved out below instead of copied.
  Json& msg = *read;
  BridgeMessage out;
  auto cmd = msg.find("cmd");
  if (cmd == msg.end()) return malformed + ": missing field `cmd`";
  if (auto e = read_text(*cmd, out.cmd)) return malformed + ": `cmd`: " + *e;
  if (auto bytes = msg.find("bytes"); bytes != msg.end() && !bytes->is_null())
    if (auto e = read_bool(*bytes, out.bytes)) return malformed + ": `bytes`: " + *e;
  // Not type-checked here: ArgReader copes with arguments that are no object.
  if (auto args = msg.find("args"); args != msg.end()) out.args = std::move(*args);
  return out;
}

}  // namespace vhx
