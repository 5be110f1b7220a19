#include "shell.hpp"

#include "bridge_message.hpp"
#include "bridge_script.hpp"
#include "glib_ptr.hpp"
#include "opener.hpp"
#include "shell_commands.hpp"
#include "text.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace vhx {

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WindowConfig config;
  // the last button press inside the view, for start_dragging
  guint press_button = 0;
  gint press_x = 0, press_y = 0;
  guint32 press_time = 0;
  // a lost web process: when the view was last reloaded for one, and whether the view still
  // hands its pages the bridge that tells them so (until the reloaded page first calls)
  gint64 restarted_at = 0;
  bool restart_told = false;
};

struct ShortcutGrab {
  std::string text;
  KeyCode keycode = 0;
  unsigned int modifiers = 0;
  ShortcutHandler handler;
  bool down = false;  // a held key repeats its press: only the first one counts
};

struct Shell {
  AppContext ctx;
  ShellOptions options;
  std::function<bool(Invocation)> invoke_handler;
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  std::map<std::string, GtkStatusIcon*> trays;
  std::vector<std::unique_ptr<ShortcutGrab>> shortcuts;
  bool filter_installed = false;
  // Events wait here until the main loop delivers them, several per call of the page's
  // dispatch function.
  std::mutex events_mutex;
  std::vector<std::pair<std::optional<std::string>, std::string>> events;  // target label, [name,payload]
  bool events_scheduled = false;
  gint64 last_delivery = 0;  // monotonic time of the last delivery, in microseconds
};

namespace {

constexpr const char* kScheme = "vhx";
constexpr const char* kHost = "localhost";
// The program's web-process extension, the page's half of the bridge.
constexpr const char* kWebExtensionFile = "libvhx-web-extension.so";

void deliver_pending_events(Shell* shell);

std::string app_url(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  return std::string(kScheme) + "://" + kHost + "/" + p;
}

bool is_own_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  const std::string prefix = std::string(kScheme) + "://" + kHost + "/";
  return u.starts_with(prefix) || u == std::string(kScheme) + "://" + kHost;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  PermissionKind kind = PermissionKind::Other;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) kind = PermissionKind::Clipboard;
  else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) kind = PermissionKind::Notification;
  if (shell_permission_allowed(kind, webkit_web_view_get_uri(view))) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// Our origin may show notifications from the first page load on, without asking.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer) {
  g_autoptr(WebKitSecurityOrigin) own = webkit_security_origin_new(kScheme, kHost, 0);
  GList allowed{own, nullptr, nullptr};
  webkit_web_context_initialize_notification_permissions(context, &allowed, nullptr);
}

// --- custom scheme ---------------------------------------------------------------------------

struct SchemeAnswer {
  guint status = 200;
  std::string mime;
  std::string body;
  const std::string* csp = nullptr;
};

// Finishes a request with the answer's bytes, which the response owns from here on (no copy).
void finish_request(WebKitURISchemeRequest* request, SchemeAnswer a) {
  auto* body = new std::string(std::move(a.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  std::string content_type = std::move(a.mime);
  if (content_type.starts_with("text/") || content_type == "application/json") content_type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, a.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (a.csp) soup_message_headers_append(headers, "Content-Security-Policy", a.csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // transfer full
  webkit_uri_scheme_request_finish_with_response(request, response);
}

ShellWindow* window_for_view(Shell* shell, WebKitWebView* view) {
  for (auto& [label, w] : shell->windows)
    if (w->view == view) return w.get();
  return nullptr;
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_own_origin(uri)) {
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  auto served = serve_asset(*shell->ctx.assets, path, shell->ctx.csp);
  if (!served) {
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  finish_request(request, SchemeAnswer{200, std::move(served->mime), std::move(served->body),
                                       served->csp ? &*served->csp : nullptr});
}

// --- the script bridge -----------------------------------------------------------------------

// The bridge goes into every page of our origin in the view, before the page's own scripts run.
void install_bridge_script(ShellWindow* w, bool restarted) {
  webkit_user_content_manager_remove_all_scripts(w->content);
  const char* allow[] = {"vhx://localhost/*", nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(bridge_script(w->label, restarted).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
}

struct PendingReply {
  GOwned<WebKitUserMessage, g_object_unref> message;
  Shell* shell = nullptr;
};

// A reply's text crosses as the string of the reply message, the std::string's own bytes (with
// their terminating zero) handed over without a copy.
GVariant* string_variant(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void send_reply(PendingReply* p, Outcome o) {
  // events emitted before this answer reach the page before it
  deliver_pending_events(p->shell);
  std::string text;
  if (o.ok) {
    // a large answer comes pre-serialised: wrapped in place, not copied
    text = o.raw.empty() ? dump_json(o.value) : std::move(o.raw);
    text.insert(0, "{\"ok\":");
    text.push_back('}');
  } else {
    text = dump_json(Json{{"err", o.error}});
  }
  // The page parses the one string: a parsed value would cross as a structured form, far slower
  // for large arrays, and the text is made into a script value only in the web process.
  webkit_user_message_send_reply(p->message.get(), webkit_user_message_new("reply", string_variant(std::move(text))));
  delete p;
}

void handle_call(Shell* shell, ShellWindow* win, GVariant* params, const std::function<void(Outcome)>& respond) {
  if (!win || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    respond(fail("malformed bridge message"));
    return;
  }
  gsize size = 0;
  const char* raw = g_variant_get_string(params, &size);
  auto read = read_bridge_message(std::string_view(raw, size));
  if (auto* error = std::get_if<std::string>(&read)) {
    respond(fail(*error));
    return;
  }
  BridgeMessage& msg = std::get<BridgeMessage>(read);
  // Only our own pages reach the native side: a view showing anything else is refused every
  // command, the shell's ("not allowed by ACL", as for remote content) and the program's own.
  if (!is_own_origin(webkit_web_view_get_uri(win->view))) {
    const std::string& name = msg.cmd;
    respond(fail(name.starts_with("plugin:")
                     ? "Command " + name + " not allowed by ACL"
                     : "Command " + name + " not allowed: the calling page is not part of this application"));
    return;
  }
  Invocation inv;
  inv.name = std::move(msg.cmd);
  inv.bytes_payload = msg.bytes;
  inv.args = std::move(msg.args);
  inv.window_label = win->label;
  inv.shell = shell;
  inv.emit = shell_emitter(shell);
  inv.respond = respond;

  if (inv.name.starts_with("plugin:")) {
    shell_plugin_command(shell, std::move(inv));
    return;
  }
  std::string name = inv.name;
  if (!shell->invoke_handler || !shell->invoke_handler(std::move(inv))) respond(fail("Command " + name + " not found"));
}

// A call from a page: a user message "call" whose string is the JSON text of {cmd, args}, sent
// by the program's web-process extension and answered by a reply message.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), "call") != 0) return FALSE;
  auto* shell = static_cast<Shell*>(data);
  ShellWindow* win = window_for_view(shell, view);
  // the reloaded page has its bridge, and so knows it was restarted: later pages get the plain one
  if (win && win->restart_told) {
    win->restart_told = false;
    install_bridge_script(win, false);
  }
  auto* pending = new PendingReply;
  pending->message.reset(WEBKIT_USER_MESSAGE(g_object_ref(message)));
  pending->shell = shell;
  // The responder may be called from any thread; the reply itself is sent on the main thread.
  // Only its first call answers, so a failure after an answer cannot answer twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto respond = [pending, answered](Outcome o) {
    if (answered->exchange(true)) return;
    shell_on_main([pending, o = std::move(o)]() mutable { send_reply(pending, std::move(o)); });
  };
  // Nothing a page sends may end the program: whatever escapes a command becomes its answer.
  try {
    handle_call(shell, win, webkit_user_message_get_parameters(message), respond);
  } catch (const std::exception& e) {
    log_warn("bridge", std::string("a call failed: ") + e.what());
    respond(fail(std::string("the call failed: ") + e.what()));
  } catch (...) {
    log_warn("bridge", "a call failed");
    respond(fail("the call failed"));
  }
  return TRUE;
}

// --- navigation --------------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed, or window.open, goes to the system browser (checked opener).
  if (uri &&
      (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    Outcome o = open_external_link(uri);
    if (!o.ok) log_warn("shell", "refused to open " + std::string(uri) + ": " + o.error);
  }
  return TRUE;
}

// window.open: no new web view; the address goes to the system browser.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  if (uri && *uri && !is_own_origin(uri)) {
    Outcome o = open_external_link(uri);
    if (!o.ok) log_warn("shell", "refused to open " + std::string(uri) + ": " + o.error);
  }
  return nullptr;
}

// window.alert and window.confirm: the shell's own modal dialogs, answered asynchronously.
void on_script_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(script_dialog);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The handler holds a reference to the page's dialog for as long as the box exists.
  g_signal_connect_data(
      box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog),
      [](gpointer p, GClosure*) { webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(p)); }, GConnectFlags(0));
  gtk_widget_show(box);
  return TRUE;
}

// --- frameless windows: drag and resize --------------------------------------------------------

constexpr int kResizeBorder = 6;

bool edge_for(GtkWindow* window, double x, double y, GdkWindowEdge* edge) {
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  int h = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) *edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) *edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) *edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) *edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) *edge = GDK_WINDOW_EDGE_WEST;
  else if (right) *edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

bool resizable_frameless(ShellWindow* w) {
  if (w->config.decorations || !gtk_window_get_resizable(w->window)) return false;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (!gw) return false;
  auto state = gdk_window_get_state(gw);
  return !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  w->press_button = event->button;
  w->press_x = int(event->x_root);
  w->press_y = int(event->y_root);
  w->press_time = event->time;
  GdkWindowEdge edge;
  if (event->button == 1 && resizable_frameless(w) && edge_for(w->window, event->x, event->y, &edge)) {
    gtk_window_begin_resize_drag(w->window, edge, int(event->button), int(event->x_root), int(event->y_root),
                                 event->time);
    return TRUE;
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  GdkWindowEdge edge;
  if (!resizable_frameless(w) || !edge_for(w->window, event->x, event->y, &edge)) return FALSE;
  static const std::map<GdkWindowEdge, const char*> names = {
      {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"}, {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
      {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"}, {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
      {GDK_WINDOW_EDGE_NORTH, "n-resize"},       {GDK_WINDOW_EDGE_SOUTH, "s-resize"},
      {GDK_WINDOW_EDGE_WEST, "w-resize"},        {GDK_WINDOW_EDGE_EAST, "e-resize"}};
  g_autoptr(GdkCursor) cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), names.at(edge));
  if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_set_cursor(gw, cursor);
  return FALSE;
}

// --- windows ---------------------------------------------------------------------------------

ShellWindow* find_window(Shell* shell, const std::string& label) {
  auto it = shell->windows.find(label);
  return it == shell->windows.end() ? nullptr : it->second.get();
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* pair = static_cast<std::pair<Shell*, std::string>*>(data);
  Shell* shell = pair->first;
  shell->windows.erase(pair->second);
  delete pair;
  if (shell->windows.empty()) gtk_main_quit();
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (!gw) return;
  int functions = GDK_FUNC_MOVE;
  if (w->config.resizable) functions |= GDK_FUNC_RESIZE;
  if (w->config.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (w->config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (w->config.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gw, GdkWMFunction(functions));
}

// A lost web process is replaced as a browser replaces it: the view loads its page again, once.
// Should the new process be lost too within a minute of that, the view stays as it is instead of
// reloading in a loop. Everything stored lives in this process and in the database, not in the
// web process, so nothing stored is lost with it.
constexpr gint64 kRestartQuietUs = 60 * G_USEC_PER_SEC;

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                         : "the program ended it";
  const std::string what = "the web process of the window `" + w->label + "` ended: " + why;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    log_info("shell", what);
    return;
  }
  const gint64 now = g_get_monotonic_time();
  if (w->restarted_at && now - w->restarted_at < kRestartQuietUs) {
    log_warn("shell", what + "; the view was reloaded for the same less than a minute ago, so it stays as it is");
    return;
  }
  w->restarted_at = now;
  log_warn("shell", what + "; reloading the view");
  // the reloaded page learns from its bridge that it was restarted
  install_bridge_script(w, true);
  w->restart_told = true;
  webkit_web_view_reload(view);
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (auto* w = find_window(shell, "main")) return GTK_WIDGET(w->view);
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->ctx.product_name.c_str());
  const auto& v = shell->ctx.package.version;
  webkit_application_info_set_version(info, guint64(v[0]), guint64(v[1]), guint64(v[2]));
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

struct MainCall {
  std::function<void()> fn;
};

// Runs `fn` on the thread that runs the main loop: at once when that is the caller, else from an
// idle source of the default priority, in the order of the calls. Not g_main_context_invoke: from
// another thread it runs the function right there whenever the loop does not hold the context
// (before it starts, after it ends), and then a worker would touch the windows and the engine.
void run_on_main_loop(GSourceFunc fn, gpointer data, GDestroyNotify notify) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    while (fn(data) == G_SOURCE_CONTINUE) {}
    if (notify) notify(data);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, fn, data, notify);
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace

void shell_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  auto* call = new MainCall{std::move(fn)};
  run_on_main_loop(
      [](gpointer p) -> gboolean {
        static_cast<MainCall*>(p)->fn();
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer p) { delete static_cast<MainCall*>(p); });
}

namespace {

// Where the program's web-process extension lies, relative to the program's own path: beside it
// (the build folder), one folder up (the benchmarks' folder) or, installed, in ../lib/vhx.
std::optional<std::filesystem::path> web_extension_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto dir = exe.parent_path();
  for (const auto& candidate :
       {dir / "web-extension", dir / ".." / "web-extension", dir / ".." / "lib" / "vhx" / "web-extension"})
    if (std::filesystem::exists(candidate / kWebExtensionFile, ec)) return candidate;
  return std::nullopt;
}

// Opens the display and sets up the web context both windows share.
bool shell_open_display(Shell* shell) {
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) return false;
  std::filesystem::path data = data_dir();
  std::string web_data = (data / "webview").string();
  const char* cache_home = g_get_user_cache_dir();
  std::string web_cache = (std::filesystem::path(cache_home) / shell->ctx.identifier / "webview").string();
  g_autoptr(WebKitWebsiteDataManager) data_manager =
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  shell->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  // every page's bridge stands on the extension: without it no page could reach the program
  const auto extension = web_extension_dir();
  if (!extension)
    shell_fatal(std::string("Failed to setup app: the web-process extension ") + kWebExtensionFile +
                " was not found beside the program");
  webkit_web_context_set_web_extensions_directory(shell->web_context, extension->c_str());
  webkit_web_context_register_uri_scheme(shell->web_context, kScheme, serve_request, shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(shell->web_context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), nullptr);
  if (shell->options.automation) {
    webkit_web_context_set_automation_allowed(shell->web_context, TRUE);
    g_signal_connect(shell->web_context, "automation-started", G_CALLBACK(on_automation_started), shell);
  }
  const auto& rgba = shell->ctx.default_icon_rgba;
  if (rgba.size() == 32 * 32 * 4) {
    g_autoptr(GBytes) bytes = g_bytes_new(rgba.data(), rgba.size());
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_default_icon(icon);
  }
  return true;
}

}  // namespace

[[noreturn]] void shell_fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

void shell_run_app(AppBuilder builder, AppContext ctx, ShellOptions options) {
  // Global key grabs need X11; under Wayland the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  auto* shell = new Shell{std::move(ctx), options};
  shell->invoke_handler = std::move(builder.invoke_handler);
  // Facilities start before the display opens: the single-instance facility ends a second start
  // before it needs a display at all.
  for (const auto& f : builder.facilities)
    if (auto error = f.start(shell)) shell_fatal("Failed to setup app: " + f.name + ": " + *error);
  if (!shell_open_display(shell)) shell_fatal("Failed to setup app: cannot open the display");
  for (const auto& w : shell->ctx.windows) {
    if (!w.create) continue;
    std::string error;
    if (!shell_build_window(shell, w, &error)) shell_fatal("Failed to setup app: " + error);
  }
  if (builder.setup)
    if (auto error = builder.setup(shell))
      shell_fatal("Failed to setup app: error encountered during setup hook: " + *error);
  shell_run(shell);
}

const AppContext& shell_context(Shell* shell) { return shell->ctx; }

bool shell_build_window(Shell* shell, const WindowConfig& config, std::string* error) {
  if (find_window(shell, config.label)) {
    if (error) *error = "a window with the label `" + config.label + "` already exists";
    return false;
  }
  auto w = std::make_unique<ShellWindow>();
  w->label = config.label;
  w->config = config;
  w->content = webkit_user_content_manager_new();
  install_bridge_script(w.get(), false);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, g_getenv("VHX_DEVTOOLS") != nullptr);
  // window.open reaches the navigation policy, which hands the address to the system browser
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // the page's console goes to standard output, where the program's own log lines go
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Edit > Copy and Paste use the asynchronous clipboard; reading it also asks permission
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // A later window's view shares the web process of a window that is already there, as a browser
  // does for the windows it opens itself: no new process to start and fill for it. Each keeps its
  // own content manager (its bridge names its window).
  // A related view brings its web context and its automation with it: the engine refuses to be
  // given either beside it.
  WebKitWebView* related = shell->windows.empty() ? nullptr : shell->windows.begin()->second->view;
  w->view =
      related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             w->content, "settings", settings, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(
                    WEBKIT_TYPE_WEB_VIEW, "web-context", shell->web_context, "user-content-manager", w->content,
                    "settings", settings, "is-controlled-by-automation", gboolean(shell->options.automation), nullptr));
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), shell);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create_view), shell);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), shell);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w.get());
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_motion), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_user_message), shell);

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, config.title.c_str());
  gtk_window_set_default_size(w->window, config.width, config.height);
  if (config.min_width || config.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width.value_or(1);
    geometry.min_height = config.min_height.value_or(1);
    gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w->window, config.decorations);
  gtk_window_set_resizable(w->window, config.resizable);
  gtk_window_set_deletable(w->window, config.closable);
  gtk_window_set_keep_above(w->window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w->window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w->window, config.skip_taskbar);
  gtk_window_set_accept_focus(w->window, TRUE);
  gtk_window_set_role(w->window, config.label.c_str());
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), w.get());
  auto* destroy_data = new std::pair<Shell*, std::string>(shell, config.label);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), destroy_data);
  if (config.maximized) gtk_window_maximize(w->window);

  ShellWindow* raw = w.get();
  shell->windows.emplace(config.label, std::move(w));
  webkit_web_view_load_uri(raw->view, app_url(config.url).c_str());
  gtk_widget_show(GTK_WIDGET(raw->view));
  if (config.visible) gtk_widget_show(GTK_WIDGET(raw->window));
  return true;
}

bool shell_has_window(Shell* shell, const std::string& label) { return find_window(shell, label) != nullptr; }

bool shell_window_is_visible(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  return w && gtk_widget_get_visible(GTK_WIDGET(w->window));
}
bool shell_window_show(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  if (!w) return false;
  gtk_widget_show(GTK_WIDGET(w->window));
  return true;
}
bool shell_window_hide(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  if (!w) return false;
  gtk_widget_hide(GTK_WIDGET(w->window));
  return true;
}
bool shell_window_unminimize(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  if (!w) return false;
  gtk_window_deiconify(w->window);
  return true;
}
bool shell_window_set_focus(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  if (!w) return false;
  gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
  return true;
}

GtkWindow* shell_gtk_window(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  return w ? w->window : nullptr;
}

bool shell_start_dragging(Shell* shell, const std::string& label) {
  auto* w = find_window(shell, label);
  if (!w || !w->press_button) return false;
  gtk_window_begin_move_drag(w->window, int(w->press_button), w->press_x, w->press_y, w->press_time);
  return true;
}

std::vector<std::string> shell_window_labels(Shell* shell) {
  std::vector<std::string> out;
  for (auto& [label, w] : shell->windows) out.push_back(label);
  return out;
}

namespace {

// While events keep coming they are delivered at most once per display frame, all that arrived
// since the last delivery in one call; the first event after a quiet frame goes at once.
constexpr gint64 kFrameMicros = 16000;

// Hands every waiting event to the web views it is for, in the order of emission (main thread).
void deliver_pending_events(Shell* shell) {
  std::vector<std::pair<std::optional<std::string>, std::string>> batch;
  {
    std::lock_guard lock(shell->events_mutex);
    if (shell->events.empty()) return;
    batch.swap(shell->events);
    shell->last_delivery = g_get_monotonic_time();
  }
  // The events travel as data, one JSON text per batch in a user message to the page, which the
  // program's web-process extension hands to the dispatch function of the page's bridge.
  for (auto& [label, w] : shell->windows) {
    if (!is_own_origin(webkit_web_view_get_uri(w->view))) continue;
    size_t size = 2;
    for (const auto& [target, event] : batch)
      if (!target || *target == label) size += event.size() + 1;
    std::string events;
    events.reserve(size);
    events.push_back('[');
    for (const auto& [target, event] : batch)
      if (!target || *target == label) events.append(events.size() > 1 ? "," : "").append(event);
    if (events.size() == 1) continue;
    events.push_back(']');
    webkit_web_view_send_message_to_page(w->view, webkit_user_message_new("events", string_variant(std::move(events))),
                                         nullptr, nullptr, nullptr);
  }
}

// A source that is due at a time given in microseconds: a timeout source counts in whole
// milliseconds, rounded up, so a delivery would come up to two milliseconds after its frame.
gboolean dispatch_due(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }
GSourceFuncs kDueSource = {nullptr, nullptr, dispatch_due, nullptr, nullptr, nullptr};

void run_on_main_loop_at(gint64 due, GSourceFunc fn, gpointer data) {
  GSource* source = g_source_new(&kDueSource, sizeof(GSource));
  g_source_set_ready_time(source, due);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

gboolean on_events_due(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  {
    std::lock_guard lock(shell->events_mutex);
    shell->events_scheduled = false;
  }
  deliver_pending_events(shell);
  return G_SOURCE_REMOVE;
}

}  // namespace

void shell_emit_to(Shell* shell, const std::optional<std::string>& target, const std::string& event,
                   const Json& payload) {
  std::string js = "[" + dump_json(Json(event)) + "," + dump_json(payload) + "]";
  gint64 due = -1;  // monotonic time the next delivery is due, in microseconds; -1: one is on its way
  bool now = false;
  {
    std::lock_guard lock(shell->events_mutex);
    shell->events.emplace_back(target, std::move(js));
    if (!shell->events_scheduled) {
      shell->events_scheduled = true;
      due = shell->last_delivery + kFrameMicros;
      now = due <= g_get_monotonic_time();
    }
  }
  // At once: the same priority and queue as the replies to invokes. A reply also delivers the
  // events emitted before it first, so an event emitted before a reply reaches the page first.
  if (now) run_on_main_loop(on_events_due, shell, nullptr);
  else if (due >= 0) run_on_main_loop_at(due, on_events_due, shell);
}

void shell_emit(Shell* shell, const std::string& event, const Json& payload) {
  shell_emit_to(shell, std::nullopt, event, payload);
}

EmitFn shell_emitter(Shell* shell) {
  return [shell](const std::string& event, const Json& payload) { shell_emit(shell, event, payload); };
}

// --- tray --------------------------------------------------------------------------------------

bool shell_create_tray(Shell* shell, const std::string& id, const std::string& tooltip, std::string* error) {
  if (shell->trays.contains(id)) {
    if (error) *error = "a tray icon with the id `" + id + "` already exists";
    return false;
  }
  const auto& rgba = shell->ctx.default_icon_rgba;
  g_autoptr(GBytes) bytes = g_bytes_new(rgba.data(), rgba.size());
  g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  GtkStatusIcon* tray = gtk_status_icon_new_from_pixbuf(icon);
  if (!tray) {
    if (error) *error = "the tray icon could not be created";
    return false;
  }
  gtk_status_icon_set_title(tray, shell->ctx.product_name.c_str());
  gtk_status_icon_set_tooltip_text(tray, tooltip.c_str());
  shell->trays.emplace(id, tray);
  return true;
}

bool shell_set_tray_tooltip(Shell* shell, const std::string& id, const std::string& tooltip) {
  auto it = shell->trays.find(id);
  if (it == shell->trays.end()) return false;
  gtk_status_icon_set_tooltip_text(it->second, tooltip.c_str());
  return true;
}

// --- global shortcuts (X11 key grabs on the root window) ---------------------------------------

namespace {

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  for (auto& grab : shell->shortcuts) {
    const bool pressed = ev->type == KeyPress;
    // a release ends a held shortcut even when its modifier was let go first
    const bool ours = ev->xkey.keycode == grab->keycode &&
                      ((ev->xkey.state & relevant) == grab->modifiers || (!pressed && grab->down));
    if (ours) {
      if (!pressed) {
        // X repeats arrive as release+press pairs with the same time: not a real release
        Display* dpy = ev->xkey.display;
        if (XEventsQueued(dpy, QueuedAfterReading)) {
          XEvent next;
          XPeekEvent(dpy, &next);
          if (next.type == KeyPress && next.xkey.time == ev->xkey.time && next.xkey.keycode == ev->xkey.keycode)
            return GDK_FILTER_REMOVE;
        }
      }
      if (pressed && grab->down) return GDK_FILTER_REMOVE;  // auto-repeat of a held key
      grab->down = pressed;
      auto handler = grab->handler;
      auto text = grab->text;
      handler(text, pressed);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

bool parse_shortcut(const std::string& text, unsigned int* mods, KeySym* sym) {
  *mods = 0;
  *sym = NoSymbol;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('+', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string lower = ascii_lower(part);
    if (end == std::string::npos) {
      if (part.size() == 1) {
        char c = ascii_lower(part[0]);
        *sym = XStringToKeysym(std::string(1, c).c_str());
      } else {
        *sym = XStringToKeysym(part.c_str());
      }
      return *sym != NoSymbol;
    }
    if (lower == "alt" || lower == "option") *mods |= Mod1Mask;
    else if (lower == "ctrl" || lower == "control") *mods |= ControlMask;
    else if (lower == "shift") *mods |= ShiftMask;
    else if (lower == "super" || lower == "meta" || lower == "cmd") *mods |= Mod4Mask;
    else return false;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool shell_register_shortcut(Shell* shell, const std::string& shortcut, ShortcutHandler handler, std::string* error) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    if (error) *error = "global shortcuts need an X11 display";
    return false;
  }
  unsigned int mods;
  KeySym sym;
  if (!parse_shortcut(shortcut, &mods, &sym)) {
    if (error) *error = "unknown shortcut `" + shortcut + "`";
    return false;
  }
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) {
    if (error) *error = "no key for shortcut `" + shortcut + "`";
    return false;
  }
  Window root = DefaultRootWindow(dpy);
  // A held key then repeats only its press (no release in between), which the grab's down flag
  // ignores; without it the repeats arrive as release/press pairs.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(dpy, True, &detectable);
  // grab with and without the lock modifiers so Caps Lock and Num Lock do not defeat it
  const unsigned int locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  gdk_x11_display_error_trap_push(display);
  for (unsigned int lock : locks) XGrabKey(dpy, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned int lock : locks) XUngrabKey(dpy, code, mods | lock, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (error) *error = "HotKey already registered: " + shortcut;
    return false;
  }
  shell->shortcuts.push_back(std::make_unique<ShortcutGrab>(ShortcutGrab{shortcut, code, mods, std::move(handler)}));
  if (!shell->filter_installed) {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, shell);
    shell->filter_installed = true;
  }
  return true;
}

void shell_run(Shell* shell) {
  if (shell->windows.empty()) return;
  gtk_main();
}

bool shell_permission_allowed(PermissionKind kind, const char* page_uri) {
  return kind != PermissionKind::Other && is_own_origin(page_uri);
}

}  // namespace vhx
