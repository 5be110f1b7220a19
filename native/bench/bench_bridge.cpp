// The bridge's round trip beside its floor, in one run: sequential single calls from a page,
// each answered at once, timed on the native side (the page's clock counts whole milliseconds,
// too coarse for one call): the time between one call's arrival and the next is one whole
// round trip (answer to the page, the page's promise, the next call back).
//   floor:  a bare WebKitGTK window whose script-message handler replies at once
//   bridge: the program's shell, bridge script and command dispatcher (abort_chat_stream, which
//           answers null at once), serving a small page of its own from the scheme
//   scheme: the other road a bridge could take, for comparison: a bare WebKitGTK window whose
//           page posts each call with fetch to a URI scheme of the process that answers at once
// The two alternate in child processes under a virtual display (it starts one when there is
// none) and the medians are compared.
#include "config.hpp"
#include "dispatch.hpp"
#include "shell.hpp"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace vhx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmup = 200;
constexpr int kCalls = 3000;
constexpr int kRuns = 3;

std::vector<double> g_arrivals_us;

void note_arrival() {
  g_arrivals_us.push_back(std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count());
}

// "p50 p99 mean" in microseconds over the calls after the warm-up, on standard output.
void print_figures() {
  std::vector<double> rt;
  for (size_t i = kWarmup + 1; i < g_arrivals_us.size(); ++i) rt.push_back(g_arrivals_us[i] - g_arrivals_us[i - 1]);
  if (rt.empty()) std::exit(1);
  double sum = 0;
  for (double v : rt) sum += v;
  std::sort(rt.begin(), rt.end());
  auto pct = [&](double p) { return rt[std::min(rt.size() - 1, size_t(p / 100 * double(rt.size())))]; };
  std::printf("%.1f %.1f %.1f %zu\n", pct(50), pct(99), sum / double(rt.size()), rt.size());
  std::fflush(stdout);
}

// --- floor ---------------------------------------------------------------------------------------

gboolean on_floor_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  note_arrival();
  if (g_arrivals_us.size() > size_t(kWarmup + kCalls)) {
    print_figures();
    std::_Exit(0);
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int run_floor() {
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_floor_message), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  const std::string page =
      "<!doctype html><p>floor</p><script>(async () => {"
      "const h = window.webkit.messageHandlers.floor;"
      "for (;;) await h.postMessage('{\"cmd\":\"abort_chat_stream\",\"args\":{}}');"
      "})();</script>";
  webkit_web_view_load_html(view, page.c_str(), "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

// --- the other road: calls as POST requests to a scheme of the process -------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string body;
  const char* mime = "application/json";
  if (path && std::strcmp(path, "/call") == 0) {
    note_arrival();
    if (g_arrivals_us.size() > size_t(kWarmup + kCalls)) {
      print_figures();
      std::_Exit(0);
    }
    // the call's body is read, as a command's arguments would be
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
      char buffer[4096];
      while (g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr) > 0) {}
      g_object_unref(in);
    }
    body = "{\"ok\":null}";
  } else {
    mime = "text/html";
    body =
        "<!doctype html><p>scheme</p><script>(async () => {"
        "const body = '{\"cmd\":\"abort_chat_stream\",\"args\":{}}';"
        "for (;;) await (await fetch('bench://localhost/call', { method: 'POST', body })).text();"
        "})();</script>";
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), mime);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

int run_scheme() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_scheme_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "bench://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

// --- the program's bridge ----------------------------------------------------------------------

int run_bridge() {
  AppContext ctx = build_app_context(embedded_asset_index());
  for (auto& w : ctx.windows) {
    w.create = w.label == "main";
    w.maximized = false;
  }
  AppBuilder builder;
  builder.invoke_handler = [](Invocation inv) {
    note_arrival();
    if (g_arrivals_us.size() > size_t(kWarmup + kCalls)) {
      print_figures();
      std::_Exit(0);
    }
    return dispatch_command(std::move(inv));
  };
  shell_run_app(std::move(builder), std::move(ctx), ShellOptions{});
  return 1;
}

struct Figures {
  double p50, p99, mean;
};

Figures child(const char* self, const char* mode) {
  std::string cmd = std::string(self) + " " + mode;
  FILE* p = popen(cmd.c_str(), "r");
  Figures f{};
  size_t n = 0;
  if (!p || std::fscanf(p, "%lf %lf %lf %zu", &f.p50, &f.p99, &f.mean, &n) != 4) {
    std::fprintf(stderr, "bench_bridge: the %s run gave no figures\n", mode);
    std::exit(1);
  }
  pclose(p);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "floor") == 0) return run_floor();
  if (argc > 1 && std::strcmp(argv[1], "bridge") == 0) return run_bridge();
  if (argc > 1 && std::strcmp(argv[1], "scheme") == 0) return run_scheme();
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = 0;
  if (!std::getenv("DISPLAY")) {
    std::string script = std::string(VHX_SOURCE_DIR) + "/scripts/with-desktop";
    execl(script.c_str(), script.c_str(), self, static_cast<char*>(nullptr));
    std::perror("with-desktop");
    return 1;
  }
  // a private home for the program's website data
  char home[] = "/tmp/vhx-bench-bridge-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
  std::vector<Figures> floor, bridge, scheme;
  for (int i = 0; i < kRuns; ++i) {
    floor.push_back(child(self, "floor"));
    bridge.push_back(child(self, "bridge"));
    scheme.push_back(child(self, "scheme"));
    std::printf(
        "  run: floor p50 %.1f us, p99 %.1f us, mean %.1f us; bridge p50 %.1f us, p99 %.1f us, mean %.1f us; "
        "scheme POST p50 %.1f us\n",
        floor.back().p50, floor.back().p99, floor.back().mean, bridge.back().p50, bridge.back().p99, bridge.back().mean,
        scheme.back().p50);
  }
  std::filesystem::remove_all(home);
  auto med = [](std::vector<Figures> v, double Figures::*m) {
    std::sort(v.begin(), v.end(), [m](const Figures& a, const Figures& b) { return a.*m < b.*m; });
    return v[v.size() / 2].*m;
  };
  const double fp50 = med(floor, &Figures::p50), bp50 = med(bridge, &Figures::p50);
  std::printf(
      "bridge round trip, %d sequential single calls answered at once, timed on the native side (median of %d runs): "
      "p50 %.1f us, p99 %.1f us; bare engine window: p50 %.1f us, p99 %.1f us; p50 ratio %.2f (goal: within 1.2)\n",
      kCalls, kRuns, bp50, med(bridge, &Figures::p99), fp50, med(floor, &Figures::p99), bp50 / fp50);
  const double sp50 = med(scheme, &Figures::p50);
  std::printf(
      "the other road, a bare engine window whose page posts each call to a scheme answering at once: p50 %.1f us, "
      "p99 %.1f us; p50 ratio to the bare engine %.2f\n",
      sp50, med(scheme, &Figures::p99), sp50 / fp50);
  return 0;
}
