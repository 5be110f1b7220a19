#include "startup.hpp"

#include "build_constants.hpp"
#include "dispatch.hpp"
#include "sql.hpp"
#include "text.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace vhx {

bool is_deep_link(const std::string& arg) {
  constexpr size_t n = std::char_traits<char>::length(kDeepLinkScheme);
  // Valid UTF-8 without a NUL byte.
  return arg.size() >= n && std::memcmp(arg.data(), kDeepLinkScheme, n) == 0 && is_valid_utf8(arg) &&
         arg.find('\0') == std::string::npos;
}

WindowConfig quickchat_window_config() {
  WindowConfig c;
  c.label = "quickchat";
  c.url = "/quickchat";
  c.title = "QuickChat";
  c.width = 400;
  c.height = 280;
  c.min_width = 320;
  c.min_height = 200;
  c.center = true;
  c.always_on_top = true;
  c.decorations = false;
  c.skip_taskbar = true;
  c.resizable = true;
  c.minimizable = false;
  c.maximizable = false;
  return c;
}

void forward_deep_link(Shell* shell, std::string url) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shell_emit(shell, "oidc-callback", Json(url));
}

void on_second_instance(Shell* shell, const std::vector<std::string>& args, const std::string&) {
  if (shell_has_window(shell, "main")) {
    shell_window_unminimize(shell, "main");
    shell_window_show(shell, "main");
    shell_window_set_focus(shell, "main");
  }
  for (const auto& a : args)
    if (is_deep_link(a)) shell_emit(shell, "oidc-callback", Json(a));
}

void toggle_quickchat(Shell* shell) {
  const std::string label = "quickchat";
  if (shell_has_window(shell, label)) {
    if (shell_window_is_visible(shell, label)) {
      shell_window_hide(shell, label);
    } else {
      shell_window_show(shell, label);
      shell_window_set_focus(shell, label);
    }
    return;
  }
  std::string ignored;
  shell_build_window(shell, quickchat_window_config(), &ignored);
}

void on_quick_chat_shortcut(Shell* shell, const std::string&, bool pressed) {
  if (pressed) toggle_quickchat(shell);
}

std::optional<std::string> setup_app(Shell* shell, const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (is_deep_link(a)) {
      try {
        std::thread(forward_deep_link, shell, a).detach();
      } catch (const std::system_error& e) {
        shell_fatal(std::string("failed to start the deep-link thread: ") + e.what());
      }
      break;
    }
  }
  std::string error;
  if (!shell_create_tray(shell, "main-tray", "Vuro Zerore\nSavings: $0.00", &error)) return error;
  if (!shell_register_shortcut(
          shell, "Alt+L", [shell](const std::string& s, bool pressed) { on_quick_chat_shortcut(shell, s, pressed); },
          &error))
    return error;
  return std::nullopt;
}

namespace {

[[noreturn]] void fatal(const std::string& message) { shell_fatal(message); }

struct ContextJob {
  const AssetIndex* assets;
  std::optional<AppContext> result;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    job->result = create_app_context(*job->assets);
  } catch (const std::exception& e) {
    fatal(std::string("the generated application context failed during its creation: ") + e.what());
  } catch (...) {
    fatal("the generated application context failed during its creation");
  }
  return nullptr;
}

AppContext build_context_on_big_stack(const AssetIndex& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated application context failed during its creation");
  return std::move(*job.result);
}

}  // namespace

namespace {

// True when the user set the allocator's setting in the environment, by its variable or as a
// tunable of the C library.
bool user_set(const char* variable, std::string_view tunable) {
  if (std::getenv(variable)) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::string_view(tunables).find(tunable) != std::string_view::npos;
}

}  // namespace

void configure_allocator() {
  // The C library gives each thread that allocates while others do an arena of its own (up to
  // eight per core) and keeps in every arena the high-water mark of what was freed there. Calls
  // pass large texts through several threads (the main thread reads the message, a task thread
  // sends the body and reads the answer, the database's thread stores it), so each arena came to
  // hold the largest call it had seen: the program's own process grew turn after turn. Two arenas,
  // the main thread's and one the other threads share, bound that; the trim after a large call
  // (dispatch.cpp) gives back what they still hold. Soak figures, PSS at turns 25, 50, 75 and 100
  // of one conversation whose requests carry the whole history: 60, 59, 68, 73 MiB without either;
  // 52, 56, 60, 56 with two arenas alone; 55, 52, 53, 56 with the trim alone; 50, 46, 47, 46 with
  // both. A bound the user set in the environment stays theirs.
  if (!user_set("MALLOC_ARENA_MAX", "glibc.malloc.arena_max")) mallopt(M_ARENA_MAX, 2);
  // A block of this size or more is mapped on its own and unmapped when it is freed. The library
  // starts there too, but raises the size each time such a block is freed, up to 32 MiB (and the
  // free space it leaves at an arena's top with it), so after a few long requests every text of a
  // call came from the arenas. Much of it is freed after the call's trim has run (the reply sent
  // on the main thread, the answer stored through the database's thread, the rows read back) and
  // stayed, free and resident: after 20 turns of one conversation the main arena held 19.0 MiB,
  // 6.9 of it free. With the size fixed a like point shows 9.3 MiB, 0.4 free; a call maps and
  // unmaps a few blocks more.
  if (!user_set("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold")) mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

int run(int argc, char** argv) {
  configure_allocator();
  const std::vector<std::string> args(argv, argv + argc);
  ShellOptions options;
  for (const auto& a : args)
    if (a == "--automation") options.automation = true;

  AppBuilder builder;
  // Single instance: a second start hands over its arguments and ends here with status 0.
  builder.facilities.push_back({"single instance", [args](Shell* shell) -> std::optional<std::string> {
                                  g_autofree char* cwd = g_get_current_dir();
                                  InstanceMessage self{args, cwd ? cwd : ""};
                                  auto role = single_instance_claim(
                                      build::kIdentifier, self,
                                      [shell](InstanceMessage m) { on_second_instance(shell, m.args, m.cwd); });
                                  if (role == InstanceRole::HandedOff) std::exit(0);
                                  return std::nullopt;
                                }});
  // The SQL bridge opens the database its settings preload; no migrations of its own.
  builder.facilities.push_back({"sql", [](Shell* shell) -> std::optional<std::string> {
                                  for (const auto& db : shell_context(shell).plugin_settings["sql"]["preload"])
                                    sql_invoke("load", Json{{"db", db}}, [](Outcome o) {
                                      if (!o.ok) log_warn("sql", "preload failed: " + o.error);
                                    });
                                  return std::nullopt;
                                }});
  builder.facilities.push_back({"credential store", [](Shell*) -> std::optional<std::string> {
                                  prepare_credential_store();
                                  return std::nullopt;
                                }});
  // Shell open, global shortcuts (none until the setup hook registers Alt+L) and dialogs need no
  // start of their own: their commands are served by the shell once the display is open.
  builder.setup = [args](Shell* shell) { return setup_app(shell, args); };
  builder.invoke_handler = dispatch_command;

  AppContext ctx = build_context_on_big_stack(embedded_asset_index());
  shell_run_app(std::move(builder), std::move(ctx), options);
  return 0;
}

}  // namespace vhx
