/*
 * Starts programs straight from an argument list through GLib; a link must pass a scheme test and
 * then a character test before it becomes the one argument of xdg-open.
 */
#include "opener.hpp"

#include "text.hpp"

#include <glib.h>

namespace vhx {

Outcome spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  g_autoptr(GError) err = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself, so no process id is asked for;
  // success says only that the program started, not how it ended.
  gboolean started =
      g_spawn_async(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &err);
  if (!started) return fail(err ? err->message : "unknown error");
  return ok();
}

Outcome open_with_desktop(const std::string& url) { return spawn_detached({"xdg-open", url}); }

Outcome open_external_link(const std::string& url) {
  if (!(ascii_istarts_with(url, "http://") || ascii_istarts_with(url, "https://") ||
        ascii_istarts_with(url, "mailto:")))
    return fail("Not allowed to open " + url + ": only http, https and mailto links are opened");
  if (url.find_first_of("\r\n", 0) != std::string::npos || (!url.empty() && url[0] == '-'))
    return fail("Not allowed to open " + url);
  return open_with_desktop(url);
}

}  // namespace vhx
