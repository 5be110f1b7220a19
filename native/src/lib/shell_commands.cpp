/*
 * Answers the plugin commands a page sends through the bridge. shell_plugin_command checks the
 * permission table, splits the name into facility and command and hands the call to the matching
 * branch. Window, event and app commands are answered before it returns. Dialogs are answered
 * later from GTK's response signal, through a small heap record that carries the respond callback
 * and is deleted by the handler. The code calls GTK directly, so it has to run on the main thread.
 * Each path must call respond once and then return.
 */
#include "shell_commands.hpp"

#include "args.hpp"
#include "glib_ptr.hpp"
#include "opener.hpp"
#include "shell_args.hpp"
#include "shell_paths.hpp"
#include "sql.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vhx {

namespace {

// Answers through its return value; the caller does the responding. Listing the windows comes
// first because it needs neither arguments nor an existing window.
Outcome window_command(Shell* shell, const std::string& cmd, const Invocation& inv) {
  if (cmd == "get_all_windows") return ok(shell_window_labels(shell));
  WindowArgs args;
  if (auto e = read_window_args(cmd, inv.args, inv.bytes_payload, args)) return fail(*e);
  // A page that names no label acts on its own window.
  const std::string label = args.label.value_or(inv.window_label);
  GtkWindow* win = shell_gtk_window(shell, label);
  if (!win) return fail("window not found");
  GtkWidget* widget = GTK_WIDGET(win);
  GdkWindow* gdkwin = gtk_widget_get_window(widget);
  // A window that is not realized yet has no GdkWindow. Its state then counts as 0, so the
  // minimized, fullscreen and always-on-top queries answer false.
  auto state = gdkwin ? gdk_window_get_state(gdkwin) : GdkWindowState(0);
  if (cmd == "minimize") {
    gtk_window_iconify(win);
    return ok();
  }
  if (cmd == "unminimize") {
    gtk_window_deiconify(win);
    return ok();
  }
  if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
    return ok();
  }
  if (cmd == "close") {
    // This asks for a close as the title bar button does, so a delete-event handler still gets its
    // say.
    gtk_window_close(win);
    return ok();
  }
  if (cmd == "hide") {
    gtk_widget_hide(widget);
    return ok();
  }
  if (cmd == "show") {
    gtk_widget_show(widget);
    return ok();
  }
  if (cmd == "set_focus") {
    gtk_window_present_with_time(win, GDK_CURRENT_TIME);
    return ok();
  }
  if (cmd == "center") {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(win, GTK_WIN_POS_NONE);
    return ok();
  }
  if (cmd == "start_dragging") {
    // A drag can only continue from a pointer press the shell has seen, so this may fail although
    // the window exists.
    if (!shell_start_dragging(shell, label)) return fail("no pointer press to drag from");
    return ok();
  }
  if (cmd == "is_visible") return ok(bool(gtk_widget_get_visible(widget)));
  if (cmd == "is_maximized") return ok(bool(gtk_window_is_maximized(win)));
  if (cmd == "is_minimized") return ok(bool(state & GDK_WINDOW_STATE_ICONIFIED));
  if (cmd == "is_fullscreen") return ok(bool(state & GDK_WINDOW_STATE_FULLSCREEN));
  if (cmd == "is_focused") return ok(bool(gtk_window_is_active(win)));
  if (cmd == "is_decorated") return ok(bool(gtk_window_get_decorated(win)));
  if (cmd == "is_resizable") return ok(bool(gtk_window_get_resizable(win)));
  if (cmd == "is_closable") return ok(bool(gtk_window_get_deletable(win)));
  if (cmd == "is_always_on_top") return ok(bool(state & GDK_WINDOW_STATE_ABOVE));
  if (cmd == "is_enabled") return ok(bool(gtk_widget_get_sensitive(widget)));
  // GTK gives null for a window without a title, which std::string cannot be built from.
  if (cmd == "title") return ok(std::string(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
  if (cmd == "scale_factor") return ok(gtk_widget_get_scale_factor(widget));
  if (cmd == "inner_size" || cmd == "outer_size") {
    // GTK counts in logical pixels, the answer is in device pixels: 800 by 600 at scale 2 is
    // reported as 1600 by 1200.
    int w = 0, h = 0, scale = gtk_widget_get_scale_factor(widget);
    gtk_window_get_size(win, &w, &h);
    return ok(Json{{"width", w * scale}, {"height", h * scale}});
  }
  if (cmd == "inner_position" || cmd == "outer_position") {
    int x = 0, y = 0, scale = gtk_widget_get_scale_factor(widget);
    gtk_window_get_position(win, &x, &y);
    return ok(Json{{"x", x * scale}, {"y", y * scale}});
  }
  if (cmd == "set_size" || cmd == "set_position") {
    // The cast drops the fraction and GTK refuses sizes below 1, so a width of 0.4 becomes 0 and
    // is then raised to 1.
    if (cmd == "set_size") gtk_window_resize(win, std::max(1, int(args.first)), std::max(1, int(args.second)));
    else gtk_window_move(win, int(args.first), int(args.second));
    return ok();
  }
  // An unknown command gets here only after its label has been read and its window found;
  // otherwise it fails earlier with another text.
  return fail("Command plugin:window|" + cmd + " not found");
}

// --- dialogs -------------------------------------------------------------------------------

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  // Extensions come without a dot: "png" becomes the pattern "*.png", while "*" stays as it is and
  // matches every file. The chooser takes over each new filter's floating reference, so nothing is
  // released here.
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) {
      std::string pat = e == "*" ? "*" : "*." + e;
      gtk_file_filter_add_pattern(filter, pat.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Lives from showing the dialog to its response. GTK keeps no reference of its own to a native
// dialog, so this record must hold it or the dialog would vanish.
struct FileDialog {
  GOwned<GtkFileChooserNative, g_object_unref> native;
  bool multiple;
  std::function<void(const Outcome&)> respond;
};

// GTK hands over both the list and the strings in it, so both are freed.
void free_file_names(GSList* names) { g_slist_free_full(names, g_free); }

// Answers null when the user cancels, an array of paths for a multiple choice and one path
// otherwise. The record goes last, because it owns the callback being called and the dialog.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* d = static_cast<FileDialog*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (d->multiple) {
      result = Json::array();
      GOwned<GSList, free_file_names> files(gtk_file_chooser_get_filenames(chooser));
      for (GSList* l = files.get(); l; l = l->next) result.push_back(static_cast<char*>(l->data));
    } else {
      g_autofree char* name = gtk_file_chooser_get_filename(chooser);
      if (name) result = name;
    }
  }
  d->respond(ok(result));
  delete d;
}

}  // namespace

std::string dialog_folder_for_bare_name(const char* documents, const std::string& home) {
  // The documents folder may be configured but no longer exist, so it is tested on disk before it
  // is used.
  if (documents && *documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return home;
}

namespace {

// Returns while the dialog is still open. Bad arguments are answered here, everything else in
// on_file_dialog_response.
void file_dialog(Shell* shell, const std::string& cmd, Invocation& inv) {
  FileDialogArgs options;
  if (auto e = read_file_dialog_args(cmd, inv.args, inv.bytes_payload, options)) {
    inv.respond(fail(*e));
    return;
  }
  bool save = cmd == "save";
  bool directory = options.directory;
  // A save dialog proposes one file, so the flag is forced off. The response handler relies on the
  // same value to choose between an array and a single path.
  bool multiple = !save && options.multiple;
  std::string title = options.title.value_or(save ? "Save" : "Open");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = shell_gtk_window(shell, inv.window_label);
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path) {
    const std::string& p = *options.default_path;
    // "/home/u/a.csv" splits into "/home/u" and "a.csv". A bare "a.csv" gives "." as its folder,
    // which the test below uses to recognize it.
    g_autofree gchar* dir = g_path_get_dirname(p.c_str());
    g_autofree gchar* base = g_path_get_basename(p.c_str());
    // An existing folder is opened itself; otherwise its last part would be taken for a file name.
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      // a bare name opens in the documents folder (else at home), not the program's working folder
      const std::string folder =
          std::strcmp(dir, ".") != 0
              ? std::string(dir)
              : dialog_folder_for_bare_name(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      // GTK accepts a proposed name only in save mode.
      if (save) gtk_file_chooser_set_current_name(chooser, base);
    }
  }
  // The record takes over the reference from gtk_file_chooser_native_new and copies the callback,
  // since `inv` is gone by the time the user answers.
  auto* d = new FileDialog{GOwned<GtkFileChooserNative, g_object_unref>(native), multiple, inv.respond};
  g_signal_connect(native, "response", G_CALLBACK(on_file_dialog_response), d);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

struct MessageDialog {
  std::string kind;  // message, ask, confirm
  std::function<void(const Outcome&)> respond;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* d = static_cast<MessageDialog*>(data);
  // Closing the dialog with Escape or the title bar sends another response code and so counts as
  // no or cancel.
  bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT;
  // The message command answers with text, ask and confirm with a boolean.
  if (d->kind == "message") d->respond(ok(yes ? "Ok" : "Cancel"));
  else d->respond(ok(yes));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete d;
}

void message_dialog(Shell* shell, const std::string& cmd, Invocation& inv) {
  MessageDialogArgs args;
  if (auto e = read_message_dialog_args(cmd, inv.args, inv.bytes_payload, args)) {
    inv.respond(fail(*e));
    return;
  }
  const std::string& message = args.message;
  const std::string title = args.title.value_or(shell_context(shell).product_name);
  const std::string& kind = args.kind;
  // An explicit error or warning decides the icon for every command. With "info", ask and confirm
  // show the question icon instead.
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                        : cmd == "message"  ? GTK_MESSAGE_INFO
                                            : GTK_MESSAGE_QUESTION;
  GtkButtonsType buttons = cmd == "message" ? GTK_BUTTONS_OK
                           : cmd == "ask"   ? GTK_BUTTONS_YES_NO
                                            : GTK_BUTTONS_OK_CANCEL;
  GtkWindow* parent = shell_gtk_window(shell, inv.window_label);
  // The text goes in through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The record's kind is the command name, not the info, warning or error kind from the arguments.
  auto* d = new MessageDialog{cmd, inv.respond};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), d);
  gtk_widget_show(dialog);
}

// Supplies ids for listen calls that bring no handler id. It starts at 1, so 0 is not handed out
// first.
std::atomic<uint64_t> g_listener_ids{1};

}  // namespace

void shell_plugin_command(Shell* shell, Invocation inv) {
  const AppContext& ctx = shell_context(shell);
  // Plugin calls come only from our own pages here (the bridge refuses every other page).
  switch (check_permission(ctx, inv.name, inv.window_label, true)) {
    case AclVerdict::NotFound: inv.respond(fail("Command " + inv.name + " not found")); return;
    case AclVerdict::NotAllowed: inv.respond(fail("Command " + inv.name + " not allowed by ACL")); return;
    case AclVerdict::Allowed: break;
  }
  // "plugin:window|set_size" gives the facility "window" and the command "set_size". Without a bar
  // both become the whole rest, since npos + 1 wraps to 0.
  const std::string rest = inv.name.substr(std::strlen("plugin:"));
  const std::string facility = rest.substr(0, rest.find('|'));
  const std::string cmd = rest.substr(rest.find('|') + 1);
  const Json& a = inv.args;

  if (facility == "event") {
    EventArgs args;
    if (auto e = read_event_args(cmd, a, inv.bytes_payload, args)) {
      inv.respond(fail(*e));
      return;
    }
    if (cmd == "listen") {
      // Nothing is registered here: the page's own handler id is echoed back as the listener id.
      inv.respond(ok(args.id ? *args.id : uint32_t(g_listener_ids++)));
      return;
    }
    if (cmd == "unlisten") {
      inv.respond(ok());
      return;
    }
    // For emit_to an absent target stands for every window.
    if (cmd == "emit") shell_emit(shell, args.event, args.payload);
    else shell_emit_to(shell, args.target, args.event, args.payload);
    inv.respond(ok());
    return;
  }
  if (facility == "window") {
    inv.respond(window_command(shell, cmd, inv));
    return;
  }
  if (facility == "dialog") {
    // No respond follows here, since the dialog functions answer themselves; a second call would
    // break the exactly-once rule.
    if (cmd == "open" || cmd == "save") file_dialog(shell, cmd, inv);
    else message_dialog(shell, cmd, inv);
    return;
  }
  if (facility == "shell" && cmd == "open") {
    ArgReader r(cmd, a, inv.bytes_payload);
    std::string path;
    std::optional<std::string> with;
    // `with` is read only so that a wrong type is reported; the opener gets the path alone.
    if (!r.text("path", path) || !r.opt_text("with", with)) {
      inv.respond(fail(*r.error));
      return;
    }
    inv.respond(open_external_link(path));
    return;
  }
  if (facility == "path" && cmd == "resolve_directory") {
    inv.respond(path_resolve_directory(a, inv.bytes_payload));
    return;
  }
  if (facility == "sql") {
    // This moves the arguments out, so `a` must not be read afterwards.
    sql_invoke(cmd, std::move(inv.args), inv.respond);
    return;
  }
  // An app command not listed here falls through to the not-found answer at the end.
  if (facility == "app") {
    if (cmd == "version") {
      inv.respond(ok(ctx.version));
      return;
    }
    if (cmd == "name") {
      inv.respond(ok(ctx.product_name));
      return;
    }
    if (cmd == "identifier") {
      inv.respond(ok(ctx.identifier));
      return;
    }
    if (cmd == "shell_version") {
      inv.respond(ok("1.0.0"));
      return;
    }
    if (cmd == "bundle_type") {
      inv.respond(ok("deb"));
      return;
    }
  }
  if (facility == "webview" && cmd == "get_all_webviews") {
    Json list = Json::array();
    // Each window is listed as one web view under the same label.
    for (const auto& l : shell_window_labels(shell)) list.push_back({{"windowLabel", l}, {"label", l}});
    inv.respond(ok(list));
    return;
  }
  if (facility == "tray" && cmd == "set_tooltip") {
    ArgReader r(cmd, a, inv.bytes_payload);
    std::optional<std::string> id, tooltip;
    if (!r.opt_text("rid", id) || !r.opt_text("tooltip", tooltip)) {
      inv.respond(fail(*r.error));
      return;
    }
    // Without an id the main tray icon is meant, and without a tooltip the text is cleared.
    if (!shell_set_tray_tooltip(shell, id.value_or("main-tray"), tooltip.value_or(""))) {
      inv.respond(fail("tray icon not found"));
      return;
    }
    inv.respond(ok());
    return;
  }
  inv.respond(fail("Command " + inv.name + " not found"));
}

}  // namespace vhx
