/*
 * Gathers the program's fixed settings into one AppContext: product data, the main window, the
 * content policy, the command grants and a drawn icon. check_permission later consults the grants
 * and facility names stored there to judge a plugin command from a window. data_dir stands apart
 * and works from the environment.
 */
#include "config.hpp"

#include "build_constants.hpp"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vhx {

std::string content_security_policy() {
  using namespace build;
  const std::string maker = std::string("https://") + kMakerWebHost;
  const std::string gateway = std::string("https://") + kGatewayApiHost;
  // Each directive after the first brings its own leading "; ". The script-src directive is the
  // one that csp_with_hashes extends.
  return std::string("default-src 'self'") + "; connect-src 'self' ipc: " + kIpcOrigin + " " + maker + " " + gateway +
         "; script-src 'self'" + "; style-src 'self' 'unsafe-inline' " + kFontStylesheetOrigin + "; font-src 'self' " +
         kFontFileOrigin + "; img-src 'self' data: asset: " + kAssetOrigin + "; object-src 'none'" +
         "; base-uri 'self'" + "; frame-ancestors 'none'";
}

std::map<std::string, Grant, std::less<>> resolved_permissions() {
  static const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"sql", {"close", "execute", "load", "path", "select", "set_aside"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_focus",
        "set_position",
        "set_size",
        "show",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unminimize"}},
  };
  std::map<std::string, Grant, std::less<>> out;
  // Flattens the table into full command names such as "plugin:window|show", the form in which
  // check_permission looks them up. Every command gets the same two windows.
  for (const auto& [facility, commands] : table)
    for (const char* c : commands)
      out.emplace(std::string("plugin:") + facility + "|" + c, Grant{{"main", "quickchat"}});
  return out;
}

std::set<std::string, std::less<>> permission_facilities() {
  // Must cover each facility of the table above, or its grants could never be reached.
  // "global-shortcut" has no grants, so its commands are answered NotAllowed instead of NotFound.
  return {"app",    "event",  "image",           "menu",  "path", "resources", "tray", "webview",
          "window", "dialog", "global-shortcut", "shell", "sql"};
}

AclVerdict check_permission(const AppContext& ctx, std::string_view command, std::string_view window_label,
                            bool local_content) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return AclVerdict::NotFound;
  auto bar = command.find('|');
  if (bar == std::string_view::npos) return AclVerdict::NotFound;
  // For "plugin:window|show" the bar is at 13 and the prefix is 7 long, which leaves the 6
  // characters "window". The prefix has no bar, so the length cannot go below zero.
  auto facility = command.substr(prefix.size(), bar - prefix.size());
  if (!ctx.facilities.contains(facility)) return AclVerdict::NotFound;
  auto it = ctx.permissions.find(command);
  // Content that is not local is refused even for a granted command, whatever its window.
  if (it == ctx.permissions.end() || !local_content) return AclVerdict::NotAllowed;
  // fnmatch needs a terminated string, which a string_view does not promise.
  const std::string label(window_label);
  // The entries are shell patterns, so "*" would match any label; a plain name matches only
  // itself. One match is enough.
  for (const auto& pattern : it->second.windows)
    if (fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return AclVerdict::Allowed;
  return AclVerdict::NotAllowed;
}

std::vector<uint8_t> default_window_icon() {
  // Accent background with a white "V" drawn as two block strokes.
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[(y * 32 + x) * 4];
      bool stroke = false;
      if (y >= 7 && y <= 25) {
        double t = (y - 7) / 18.0;  // 0 at the top, 1 at the point
        // The strokes lean towards each other as t grows. In row 7 they cover columns 7 to 10 and
        // 22 to 25; in row 25 they overlap in columns 14 to 18.
        double left = 7 + t * 8, right = 25 - t * 8;
        stroke = (x >= left - 0.5 && x <= left + 3.5) || (x >= right - 3.5 && x <= right + 0.5);
      }
      if (stroke) {
        p[0] = p[1] = p[2] = 0xFF;
      } else {
        p[0] = 0x00;
        p[1] = 0xB4;
        p[2] = 0xD8;
      }
      p[3] = 0xFF;
    }
  }
  return px;
}

namespace {
// Accepts exactly three numbers with dots between them: "10.4.2" gives {10, 4, 2}, while "1.2" and
// "1.2.3-beta" throw.
std::array<int, 3> parse_semver(const std::string& v) {
  std::array<int, 3> out{};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t used = 0;
    // The digit test comes first because stoi would also take leading spaces and a sign.
    if (pos >= v.size() || !std::isdigit(static_cast<unsigned char>(v[pos]))) throw std::runtime_error("bad version");
    // `used` is the number of characters stoi consumed, so `pos` moves on to the dot or the end. A
    // number too large for int throws std::out_of_range.
    out[i] = std::stoi(v.substr(pos), &used);
    pos += used;
    if (i < 2) {
      if (pos >= v.size() || v[pos] != '.') throw std::runtime_error("bad version");
      ++pos;
    }
  }
  if (pos != v.size()) throw std::runtime_error("bad version");
  return out;
}
}  // namespace

AppContext build_app_context(const AssetIndex& assets) {
  using namespace build;
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.identifier = kIdentifier;

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 1200;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  main.maximized = true;
  main.decorations = false;
  ctx.windows.push_back(main);

  ctx.csp = content_security_policy();
  // Gives {"sql": {"preload": ["sqlite:vhx.db"]}}; Json::array makes sure the inner list stays an
  // array.
  ctx.plugin_settings = Json{{"sql", {{"preload", Json::array({"sqlite:vhx.db"})}}}};
  // Only the address is stored, so the index must outlive the context.
  ctx.assets = &assets;
  // A version that is not three plain numbers throws here, and no context is built.
  ctx.package = PackageInfo{kProductName, parse_semver(kVersion), kDescription};
  ctx.permissions = resolved_permissions();
  ctx.facilities = permission_facilities();
  ctx.default_icon_rgba = default_window_icon();
  return ctx;
}

AppContext create_app_context(const AssetIndex& assets) { return build_app_context(assets); }

std::string data_dir() {
  std::filesystem::path base;
  // A relative or empty XDG_DATA_HOME is ignored; then HOME=/home/me gives /home/me/.local/share,
  // and an unset or empty HOME falls back to /tmp.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  std::filesystem::path dir = base / build::kIdentifier;
  std::error_code ec;
  // With an error code this does not throw; if the parents cannot be made, the mkdir below fails
  // and logs the cause.
  std::filesystem::create_directories(base, ec);
  // Created separately so that the program's own directory is open to its owner alone. One that
  // already exists keeps its mode. Failure is only logged, so a caller cannot take the returned
  // path as proof that the directory exists.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    log_warn("config", "cannot create data directory " + dir.string() + ": " + std::strerror(errno));
  return dir.string();
}

}  // namespace vhx
