// The messages that the page's bridge script posts to the native side: {cmd, args} or
// {cmd, bytes: true}, as JSON text.
#pragma once
#include "core.hpp"

#include <variant>

namespace vhx {

// Deeper nesting than this is refused while the message is read: the reader and the JSON library
// (which copies, compares and writes values) recurse, and a page could otherwise exhaust the stack.
constexpr size_t kMaxMessageDepth = 512;

struct BridgeMessage {
  std::string cmd;
  Json args;           // the argument object (any JSON value; null when absent)
  bool bytes = false;  // the call carried raw bytes instead of JSON
};

// Reads one message; answers the error text for anything else.
std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text);

}  // namespace vhx
