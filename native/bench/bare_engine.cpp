// The bare engine, the anchor of the program's start-up, memory and idle figures: one GTK window
// with a WebKitGTK view of the same settings as the program's main window (1200 x 800,
// maximised, no hardware acceleration), showing a static HTML file and nothing else: no bridge,
// no scheme, no scripts of ours.
//
//   bare_engine <file.html>
//
// Once the page has loaded and painted its first frame after the load, a line "painted <ms>"
// goes to standard output, with <ms> on the monotonic clock (CLOCK_MONOTONIC), the clock that the
// benchmarks stamp a start with. A page that measures itself hands its figures to
// `window.webkit.messageHandlers.report.postMessage(text)`: each text goes out as a line
// "report <text>". The window then stays until the process is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("painted %.3f\n", monotonic_ms());
  std::fflush(stdout);
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("report %s\n", text);
  std::fflush(stdout);
}

// after the load event, the frame after the next one has been painted
constexpr const char* kPaintProbe =
    "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.painted.postMessage(''))));";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_engine <file.html>\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  g_autoptr(GFile) file = g_file_new_for_commandline_arg(argv[1]);
  g_autofree char* uri = g_file_get_uri(file);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_autoptr(WebKitUserScript) probe = webkit_user_script_new(
      kPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
