// The configuration the program is built with, assembled once into the application context.
#pragma once
#include "assets.hpp"
#include "core.hpp"

#include <array>
#include <map>
#include <set>

namespace vhx {

struct WindowConfig {
  std::string label;
  std::string url;  // application path
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height;
  bool center = false;
  bool maximized = false;
  bool decorations = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool create = true;
};

struct PackageInfo {
  std::string name;
  std::array<int, 3> version{};  // parsed semantic version
  std::string description;
};

// One entry of the resolved permission table.
struct Grant {
  std::vector<std::string> windows;  // label patterns; every grant is for local content only
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;
  Json plugin_settings;
  const AssetIndex* assets = nullptr;
  PackageInfo package;
  std::map<std::string, Grant, std::less<>> permissions;  // "plugin:sql|execute" -> grant
  std::set<std::string, std::less<>> facilities;          // every facility a manifest exists for
  std::vector<uint8_t> default_icon_rgba;                 // 32 x 32 RGBA
};

AppContext build_app_context(const AssetIndex& assets);
// The entry of the context thread: passes the index on and answers the context unchanged.
AppContext create_app_context(const AssetIndex& assets);

// The configured content security policy (without script hashes).
std::string content_security_policy();
// The resolved permission table of the windows "main" and "quickchat".
std::map<std::string, Grant, std::less<>> resolved_permissions();
std::set<std::string, std::less<>> permission_facilities();

enum class AclVerdict { Allowed, NotAllowed, NotFound };
// Checks a "plugin:…|…" command from a window against the table.
AclVerdict check_permission(const AppContext& ctx, std::string_view command, std::string_view window_label,
                            bool local_content);

// The program's data directory ($XDG_DATA_HOME/<identifier>), created 0700 when missing.
std::string data_dir();

// The 32 x 32 RGBA default window icon.
std::vector<uint8_t> default_window_icon();

}  // namespace vhx
