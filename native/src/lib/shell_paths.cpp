/*
 * Answers the page's request for a base folder: the arguments are read first, then GLib is asked
 * for the folder and the optional path is joined below it.
 */
#include "shell_paths.hpp"
#include "args.hpp"

#include <glib.h>

namespace vhx {

Outcome resolve_base_directory(uint32_t directory, const std::optional<std::string>& path) {
  const char* base = nullptr;
  // The enum has a fixed underlying type, so casting an unlisted number is valid. It matches no
  // case and `base` stays null.
  switch (BaseDirectory(directory)) {
    case BaseDirectory::Cache: base = g_get_user_cache_dir(); break;
    case BaseDirectory::Config: base = g_get_user_config_dir(); break;
    case BaseDirectory::Data: base = g_get_user_data_dir(); break;
    case BaseDirectory::Temp: base = g_get_tmp_dir(); break;
    case BaseDirectory::Home: base = g_get_home_dir(); break;
  }
  if (!base || !*base) return fail("unknown path");
  std::string out = base;
  if (path && !path->empty()) {
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    // Exactly one slash joins the parts: "/tmp/" with "a" gives "/tmp/a", and "/" with "a" gives
    // "/a".
    if (out != "/") out.push_back('/');
    out += *path;
  }
  return ok(out);
}

Outcome path_resolve_directory(const Json& args, bool bytes) {
  ArgReader r("resolve_directory", args, bytes);
  uint32_t directory = 0;
  std::optional<std::string> path;
  auto read_directory = [&](const Json& v) { return read_u32(v, directory); };
  if (!r.value("directory", true, read_directory) || !r.opt_text("path", path)) return fail(*r.error);
  return resolve_base_directory(directory, path);
}

}  // namespace vhx
