// The shell's path facility: the user's base folders by number, as the page asks for them
// ("plugin:path|resolve_directory" {directory, path}).
#pragma once
#include "core.hpp"

#include <optional>
#include <string>

namespace vhx {

// The base folders the facility knows, by the numbers the page sends.
enum class BaseDirectory : uint32_t {
  Cache = 2,
  Config = 3,
  Data = 4,
  Temp = 12,
  Home = 21,
};

// The folder's absolute path, with `path` joined below it when given and not empty; an unknown
// number fails with "unknown path".
Outcome resolve_base_directory(uint32_t directory, const std::optional<std::string>& path);

// The whole command: reads {directory, path} and answers the folder.
Outcome path_resolve_directory(const Json& args, bool bytes);

}  // namespace vhx
