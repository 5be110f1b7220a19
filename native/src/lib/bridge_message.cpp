#include "bridge_message.hpp"

#include "args.hpp"

namespace vhx {

bool json_nests_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth) --depth;
        break;
      default: break;
    }
  }
  return false;
}

std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  const std::string malformed = "malformed bridge message";
  if (json_nests_deeper_than(text, kMaxMessageDepth))
    return fmt("{}: nested deeper than {} levels", {malformed, std::to_string(kMaxMessageDepth)});
  Json msg = Json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return malformed;
  BridgeMessage out;
  auto cmd = msg.find("cmd");
  if (cmd == msg.end()) return malformed + ": missing field `cmd`";
  if (auto e = read_text(*cmd, out.cmd)) return malformed + ": `cmd`: " + *e;
  if (auto bytes = msg.find("bytes"); bytes != msg.end() && !bytes->is_null())
    if (auto e = read_bool(*bytes, out.bytes)) return malformed + ": `bytes`: " + *e;
  if (auto args = msg.find("args"); args != msg.end()) out.args = std::move(*args);
  return out;
}

}  // namespace vhx
