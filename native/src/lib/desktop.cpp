// Desktop integration commands: the Secret Service credentials, the two link openers, the
// Chromium bookmark reader, the screen capture and the tray tooltip.
#include "desktop.hpp"

#include "build_constants.hpp"
#include "glib_ptr.hpp"
#include "opener.hpp"
#include "shell.hpp"
#include "text.hpp"
#include "url.hpp"

#include <gdk/gdk.h>
// the D-Bus level of the library (paths, the session's secret format) is marked unstable
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace vhx {
namespace {

// --- credentials -------------------------------------------------------------------------
//
// One item per key in the default collection, found by the attributes service = "varn-halcor"
// and account = the key. The schema name is not matched, so an item is found by its two
// attributes alone whichever tool wrote it.

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

std::string error_text(const GError* err) { return err && err->message ? err->message : "unknown error"; }

// The handle to one entry: the connection to the Secret Service (with its transfer session)
// and the attributes that name the entry.
struct CredentialEntry {
  GOwned<SecretService, g_object_unref> service;
  GOwned<GHashTable, g_hash_table_unref> attributes;
};

// Opens the entry of `key`; on failure answers the store's reason.
std::optional<std::string> open_entry(const std::string& key, CredentialEntry& entry) {
  g_autoptr(GError) err = nullptr;
  entry.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err));
  if (!entry.service) return error_text(err);
  entry.attributes.reset(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(entry.attributes.get(), g_strdup("service"), g_strdup(build::kCredentialService));
  g_hash_table_insert(entry.attributes.get(), g_strdup("account"), g_strdup(key.c_str()));
  return std::nullopt;
}

// The secret of the first unlocked item that matches the entry, read with a GetSecrets call of
// our own and decoded by the library with its transfer session. The library's lookup (and every
// other read of a secret it offers) keeps the reply of its GetSecrets call for ever in the
// version the program runs on, about 1.3 KiB a read, and the page reads the gateway key for every
// request: some 8 reads a chat turn, megabytes over a day's session. Sets `handled` false when
// the entry has only locked items, which the library's lookup unlocks (and may prompt for).
SecretValue* read_unlocked_secret(CredentialEntry& entry, bool& handled, GError** err) {
  handled = true;
  SecretService* service = entry.service.get();
  g_auto(GStrv) unlocked = nullptr;
  g_auto(GStrv) locked = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(service, credential_schema(), entry.attributes.get(), nullptr,
                                                 &unlocked, &locked, err))
    return nullptr;
  if (!unlocked || !unlocked[0]) {
    handled = !(locked && locked[0]);
    return nullptr;
  }
  const gchar* session = secret_service_get_session_dbus_path(service);
  if (!session) {
    handled = false;
    return nullptr;
  }
  const gchar* first[] = {unlocked[0], nullptr};
  g_autoptr(GVariant) reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(service), "GetSecrets",
                                                     g_variant_new("(@aoo)", g_variant_new_objv(first, 1), session),
                                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, err);
  if (!reply) return nullptr;
  // the secrets by item path; any other answer is left to the library's own read
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{o(oayays)})"))) {
    handled = false;
    return nullptr;
  }
  g_autoptr(GVariant) secrets = g_variant_get_child_value(reply, 0);
  if (g_variant_n_children(secrets) == 0) return nullptr;  // the item went in between
  g_autoptr(GVariant) item = g_variant_get_child_value(secrets, 0);
  g_autoptr(GVariant) secret = g_variant_get_child_value(item, 1);
  SecretValue* value = secret_service_decode_dbus_secret(service, secret);
  if (!value) handled = false;  // not in the session's format: the library's own read decides
  return value;
}

// --- link openers ------------------------------------------------------------------------

constexpr std::string_view kUnsafeUrlChars = "\n\r\"$'();\\`";

// The reason a text does not parse as an absolute URL, in the words a URL parser uses.
std::string url_parse_error(std::string_view text) {
  auto is_trim = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_trim(text.front())) text.remove_prefix(1);
  size_t colon = 0;
  bool has_scheme = !text.empty() && std::isalpha(static_cast<unsigned char>(text[0]));
  for (colon = 1; has_scheme && colon < text.size() && text[colon] != ':'; ++colon) {
    char c = text[colon];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') has_scheme = false;
  }
  if (!has_scheme || colon >= text.size()) return "relative URL without a base";
  const std::string scheme = ascii_lower(text.substr(0, colon));
  bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  if (!special) return "invalid host";
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return "empty host";
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return "invalid IPv6 address";
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() == ':' &&
        after.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
      return "invalid port number";
    return "invalid IPv6 address";
  }
  if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
    std::string_view port = authority.substr(pc + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return "invalid port number";
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return "invalid port number";
    authority = authority.substr(0, pc);
    if (authority.empty()) return "empty host";
  }
  return "invalid domain";
}

std::optional<std::string> unsafe_char_error(const std::string& url) {
  auto pos = url.find_first_of(kUnsafeUrlChars);
  if (pos == std::string::npos) return std::nullopt;
  return fmt("Refusing to open URL containing unsafe character '{}'", {std::string_view(&url[pos], 1)});
}

std::string browser_open_error(const std::string& reason) { return "Failed to open browser: " + reason; }

// Hands the URL text, as given, to the desktop's default handler. No shell is involved.
Outcome launch_browser(const std::string& url) {
  Outcome started = open_with_desktop(url);
  if (!started.ok) return fail(browser_open_error(started.error));
  return ok();
}

// --- bookmarks ---------------------------------------------------------------------------

struct Bookmark {
  std::string title, url, folder, browser;
};

std::string serialize_bookmark(const Bookmark& b) {
  nlohmann::ordered_json o;
  o["title"] = b.title;
  o["url"] = b.url;
  o["folder"] = b.folder;
  o["browser"] = b.browser;
  return dump_json(o);
}

std::string text_member(const Json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Adds the node and, for a folder, everything below it, depth-first in file order. The walk
// keeps its own stack and one path buffer (a folder's path is a prefix of its children's), so
// a deeply nested file neither exhausts the thread's stack nor copies the path per level.
void collect_bookmarks(const Json& root, const std::string& root_path, const std::string& browser,
                       std::vector<Bookmark>& out) {
  struct Frame {
    const Json* children;  // a folder's children
    size_t next;
    size_t path_len;  // the length of the path its children get
  };
  std::vector<Frame> stack;
  std::string path = root_path;
  auto visit = [&](const Json& node) {
    if (!node.is_object()) return;
    auto type = node.find("type");
    if (type == node.end() || !type->is_string()) return;
    if (*type == "folder") {
      if (!path.empty()) path += " / ";
      path += text_member(node, "name");
      auto children = node.find("children");
      if (children != node.end() && children->is_array()) stack.push_back({&*children, 0, path.size()});
    } else if (*type == "url") {
      std::string url = text_member(node, "url");
      if (url.starts_with("http://") || url.starts_with("https://"))
        out.push_back({text_member(node, "name"), std::move(url), path, browser});
    }
  };
  visit(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.children->size()) {
      stack.pop_back();
      continue;
    }
    path.resize(top.path_len);
    visit((*top.children)[top.next++]);
  }
}

void read_bookmarks_file(const std::string& path, const std::string& browser, std::vector<Bookmark>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return;
  const std::string text = buf.str();
  if (!is_valid_utf8(text)) return;
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;
  auto roots = doc.find("roots");
  if (roots == doc.end() || !roots->is_object()) return;
  static const std::pair<const char*, const char*> kRoots[] = {
      {"bookmark_bar", "Bookmarks bar"}, {"other", "Other bookmarks"}, {"synced", "Mobile bookmarks"}};
  for (const auto& [member, label] : kRoots) {
    auto node = roots->find(member);
    if (node != roots->end()) collect_bookmarks(*node, label, browser, out);
  }
}

std::string home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

void open_credential_store() {
  g_autoptr(GError) err = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
}

Outcome get_credential(const std::string& key) {
  CredentialEntry entry;
  if (auto reason = open_entry(key, entry)) return fail("Failed to open keyring entry: " + *reason);
  g_autoptr(GError) err = nullptr;
  bool handled = false;
  g_autoptr(SecretValue) value = read_unlocked_secret(entry, handled, &err);
  if (!err && !handled)
    value = secret_service_lookup_sync(entry.service.get(), credential_schema(), entry.attributes.get(), nullptr, &err);
  if (err) return fail("Failed to read credential: " + error_text(err));
  if (!value) return ok(nullptr);
  gsize len = 0;
  const gchar* data = secret_value_get(value, &len);
  return ok(std::string(data ? data : "", data ? len : 0));
}

Outcome store_credential(const std::string& key, const std::string& value) {
  CredentialEntry entry;
  if (auto reason = open_entry(key, entry)) return fail("Failed to open keyring entry: " + *reason);
  g_autoptr(SecretValue) secret = secret_value_new(value.data(), gssize(value.size()), "text/plain");
  const std::string label = std::string(build::kProductName) + " credential " + key;
  g_autoptr(GError) err = nullptr;
  gboolean stored = secret_service_store_sync(entry.service.get(), credential_schema(), entry.attributes.get(),
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &err);
  if (!stored) return fail("Failed to store credential: " + error_text(err));
  return ok();
}

Outcome delete_credential(const std::string& key) {
  CredentialEntry entry;
  if (auto reason = open_entry(key, entry)) return fail("Failed to open keyring entry: " + *reason);
  g_autoptr(GError) err = nullptr;
  // Answers false without an error when nothing matched: a missing entry is not a failure.
  secret_service_clear_sync(entry.service.get(), credential_schema(), entry.attributes.get(), nullptr, &err);
  if (err) return fail("Failed to delete credential: " + error_text(err));
  return ok();
}

Outcome oidc_open_browser(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return fail("Invalid URL: " + url_parse_error(url));
  if (parsed->scheme != "https") return fail("Only https URLs are allowed");
  const std::string domain = build::kMakerWebHost;
  if (parsed->host_kind != HostKind::Domain || (parsed->host != domain && parsed->host != "www." + domain))
    return fail("Only " + domain + " is allowed as OIDC authority");
  if (auto unsafe = unsafe_char_error(url)) return fail(*unsafe);
  return launch_browser(url);
}

Outcome open_external_url(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return fail("Invalid URL: " + url_parse_error(url));
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return fail(fmt("Only http(s) URLs are allowed, got '{}'", {parsed->scheme}));
  if (auto unsafe = unsafe_char_error(url)) return fail(*unsafe);
  return launch_browser(url);
}

Outcome read_browser_bookmarks() {
  // With LOCALAPPDATA set the Windows profile layout is read below it; otherwise the Linux
  // profiles under the home directory.
  std::vector<std::pair<std::string, std::string>> files;
  const char* local = std::getenv("LOCALAPPDATA");
  if (local && *local) {
    if (!is_valid_utf8(local)) return fail("LOCALAPPDATA env var not set");
    std::string base = local;
    if (!base.ends_with('/')) base += '/';
    files = {{base + "Google/Chrome/User Data/Default/Bookmarks", "Chrome"},
             {base + "Microsoft/Edge/User Data/Default/Bookmarks", "Edge"}};
  } else {
    const std::string home = home_dir();
    if (home.empty()) return ok_raw("[]");
    files = {{home + "/.config/google-chrome/Default/Bookmarks", "Chrome"},
             {home + "/.config/microsoft-edge/Default/Bookmarks", "Edge"}};
  }
  std::vector<Bookmark> all;
  for (const auto& [path, browser] : files) read_bookmarks_file(path, browser, all);

  std::unordered_set<std::string_view> seen;
  std::string json = "[";
  for (const auto& b : all) {
    if (!seen.insert(b.url).second) continue;
    if (json.size() > 1) json += ',';
    json += serialize_bookmark(b);
  }
  json += ']';
  return ok_raw(std::move(json));
}

Outcome update_tray_tooltip(Shell* shell, const std::string& text) {
  // Before the tray icon exists, or after it is gone, there is nothing to update: not an error.
  if (shell) shell_set_tray_tooltip(shell, "main-tray", text);
  return ok();
}

Outcome take_screenshot() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("Screenshot failed: no display is open");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return fail("Screenshot failed: no monitor found");
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  if (!root || area.width <= 0 || area.height <= 0) return fail("Screenshot failed: the screen cannot be read");
  g_autoptr(GdkPixbuf) shot = gdk_pixbuf_get_from_window(root, area.x, area.y, area.width, area.height);
  if (!shot) return fail("Screenshot failed: the screen cannot be read");
  g_autofree gchar* png = nullptr;
  gsize png_len = 0;
  g_autoptr(GError) err = nullptr;
  if (!gdk_pixbuf_save_to_buffer(shot, &png, &png_len, "png", &err, nullptr))
    return fail("Screenshot failed: " + error_text(err));
  g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png), png_len);
  return ok(std::string(encoded));
}

}  // namespace vhx
