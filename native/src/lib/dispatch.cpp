#include "dispatch.hpp"

#include "args.hpp"
#include "desktop.hpp"
#include "fs.hpp"
#include "net.hpp"

#include <glib.h>
#include <malloc.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace vhx {
namespace {

// The program's command names, compared exactly.
constexpr std::string_view kCommands[] = {"fs_get_info",
                                          "fs_read_file",
                                          "fs_edit_block",
                                          "fs_write_file",
                                          "fs_append_file",
                                          "fs_delete_path",
                                          "fs_create_directory",
                                          "fs_copy",
                                          "fs_move",
                                          "fs_list_directory",
                                          "fs_search_files",
                                          "fs_search_content",
                                          "read_file_content",
                                          "read_file_bytes",
                                          "read_text_file_for_chat",
                                          "write_text_file",
                                          "write_binary_file",
                                          "write_text_file_with_dirs",
                                          "get_credential",
                                          "store_credential",
                                          "delete_credential",
                                          "oidc_open_browser",
                                          "open_external_url",
                                          "take_screenshot",
                                          "update_tray_tooltip",
                                          "read_browser_bookmarks",
                                          "http_request",
                                          "fetch_public_url",
                                          "stream_chat_request",
                                          "abort_chat_stream"};

// Runs a command that executes inside the handler, on the main thread (the credential commands on
// their own thread, below).
Outcome run_main(const Invocation& inv) {
  ArgReader a(inv.name, inv.args, inv.bytes_payload);
  const std::string& n = inv.name;
  std::string s1, s2, s3;
  auto decoded = [&]() -> std::optional<Outcome> {
    if (a.error) return fail(*a.error);
    return std::nullopt;
  };
#define VHX_DECODE(expr)               \
  do {                                 \
    (expr);                            \
    if (auto e = decoded()) return *e; \
  } while (0)

  if (n == "fs_get_info") {
    VHX_DECODE(a.text("path", s1));
    return fs_get_info(s1);
  }
  if (n == "fs_read_file") {
    VHX_DECODE(a.text("path", s1));
    return fs_read_file(s1);
  }
  if (n == "fs_edit_block") {
    VHX_DECODE((a.text("path", s1), a.text("oldText", s2), a.text("newText", s3)));
    return fs_edit_block(s1, s2, s3);
  }
  if (n == "fs_write_file") {
    VHX_DECODE((a.text("path", s1), a.text("contents", s2)));
    return fs_write_file(s1, s2);
  }
  if (n == "fs_append_file") {
    VHX_DECODE((a.text("path", s1), a.text("contents", s2)));
    return fs_append_file(s1, s2);
  }
  if (n == "fs_delete_path") {
    VHX_DECODE(a.text("path", s1));
    return fs_delete_path(s1);
  }
  if (n == "fs_create_directory") {
    VHX_DECODE(a.text("path", s1));
    return fs_create_directory(s1);
  }
  if (n == "fs_copy") {
    VHX_DECODE((a.text("src", s1), a.text("dst", s2)));
    return fs_copy(s1, s2);
  }
  if (n == "fs_move") {
    VHX_DECODE((a.text("src", s1), a.text("dst", s2)));
    return fs_move(s1, s2);
  }
  if (n == "fs_list_directory") {
    std::optional<bool> recursive;
    std::optional<uint32_t> depth;
    VHX_DECODE((a.text("path", s1), a.opt_bool("recursive", recursive), a.opt_u32("maxDepth", depth)));
    bool rec = recursive.value_or(false);
    return fs_list_directory(s1, rec, depth.value_or(rec ? 5u : 1u));
  }
  if (n == "fs_search_files") {
    std::optional<uint32_t> max;
    VHX_DECODE((a.text("root", s1), a.text("pattern", s2), a.opt_u32("maxResults", max)));
    return fs_search_files(s1, s2, max.value_or(200));
  }
  if (n == "fs_search_content") {
    std::optional<uint32_t> max;
    std::optional<std::vector<std::string>> exts;
    VHX_DECODE(
        (a.text("root", s1), a.text("query", s2), a.opt_u32("maxResults", max), a.opt_texts("extensions", exts)));
    return fs_search_content(s1, s2, max.value_or(100), exts);
  }
  if (n == "read_file_content") {
    VHX_DECODE(a.text("path", s1));
    return read_file_content(s1);
  }
  if (n == "read_file_bytes") {
    VHX_DECODE(a.text("path", s1));
    return read_file_bytes(s1);
  }
  if (n == "read_text_file_for_chat") {
    VHX_DECODE(a.text("path", s1));
    return read_text_file_for_chat(s1);
  }
  if (n == "write_text_file") {
    VHX_DECODE((a.text("path", s1), a.text("contents", s2)));
    return write_text_file(s1, s2);
  }
  if (n == "write_binary_file") {
    std::vector<uint8_t> bytes;
    VHX_DECODE((a.text("path", s1), a.byte_array("contents", bytes)));
    return write_binary_file(s1, bytes);
  }
  if (n == "write_text_file_with_dirs") {
    VHX_DECODE((a.text("path", s1), a.text("contents", s2)));
    return write_text_file_with_dirs(s1, s2);
  }
  if (n == "get_credential") {
    VHX_DECODE(a.text("key", s1));
    return get_credential(s1);
  }
  if (n == "store_credential") {
    VHX_DECODE((a.text("key", s1), a.text("value", s2)));
    return store_credential(s1, s2);
  }
  if (n == "delete_credential") {
    VHX_DECODE(a.text("key", s1));
    return delete_credential(s1);
  }
  if (n == "oidc_open_browser") {
    VHX_DECODE(a.text("url", s1));
    return oidc_open_browser(s1);
  }
  if (n == "open_external_url") {
    VHX_DECODE(a.text("url", s1));
    return open_external_url(s1);
  }
  if (n == "take_screenshot") return take_screenshot();
  if (n == "update_tray_tooltip") {
    VHX_DECODE(a.text("text", s1));
    return update_tray_tooltip(inv.shell, s1);
  }
  if (n == "read_browser_bookmarks") return read_browser_bookmarks();
  if (n == "abort_chat_stream") return abort_chat_stream();
#undef VHX_DECODE
  return fail("Command " + n + " not found");
}

// Runs a command that executes as a task, off the main thread. The task owns the call, so the
// request's texts move out of its arguments into the request and on to the connection.
Outcome run_task(Invocation& inv) {
  ArgReader a(inv.name, inv.args, inv.bytes_payload);
  if (inv.name == "fetch_public_url") {
    std::string url;
    if (!a.text("url", url)) return fail(*a.error);
    return fetch_public_url(url);
  }
  ApiRequest req;
  if (!a.take("req", true, [&req](Json&& v) { return decode_api_request(std::move(v), req); })) return fail(*a.error);
  if (inv.name == "http_request") return http_request(std::move(req));
  return stream_chat_request(inv.emit, std::move(req));
}

// Whatever a command throws becomes its error answer: no call may end the program.
template <typename Call>
Outcome run_guarded(Outcome (*run)(Call&), std::type_identity_t<Call>& inv) {
  try {
    return run(inv);
  } catch (const std::exception& e) {
    log_warn("bridge", "command " + inv.name + " failed: " + e.what());
    return fail("command " + inv.name + " failed: " + e.what());
  } catch (...) {
    log_warn("bridge", "command " + inv.name + " failed");
    return fail("command " + inv.name + " failed");
  }
}

// A call that carries or brings back this much (and every chat stream: a whole conversation goes
// out, an answer of any length comes back) is followed by a trim of the C library's arenas on its
// thread, once the call's memory is freed: the arenas keep freed memory for later, and a large
// call's would otherwise stay with the process (see the arena bound in startup.cpp). A trim walks
// every arena's free memory: over 100 chat turns a median of 0.34 ms (p90 0.73 ms, at most 8 ms on a
// loaded machine), on the call's own thread; smaller calls go without it.
constexpr size_t kLargeCall = 1 << 20;

// The length of the body a request call carries ({"req": {…, "body"}} or its array form).
size_t request_body_size(const Json& args) {
  if (!args.is_object()) return 0;
  auto req = args.find("req");
  if (req == args.end()) return 0;
  const Json* body = nullptr;
  if (req->is_object()) {
    if (auto b = req->find("body"); b != req->end()) body = &*b;
  } else if (req->is_array() && req->size() > 3) {
    body = &(*req)[3];
  }
  return body && body->is_string() ? body->get_ref<const std::string&>().size() : 0;
}

bool is_task(std::string_view name) {
  return name == "http_request" || name == "fetch_public_url" || name == "stream_chat_request";
}

// The credential store's commands wait on the Secret Service over D-Bus (a few milliseconds a
// call, many calls at start-up). They run on one thread of their own, in the order they came, so
// the main thread goes on answering the other commands and drawing while they wait.
bool is_credential_command(std::string_view name) {
  return name == "get_credential" || name == "store_credential" || name == "delete_credential";
}

void run_credential_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

GThreadPool* credential_queue() {
  // one thread, taking the calls first in, first out
  static GThreadPool* pool = g_thread_pool_new(run_credential_task, nullptr, 1, FALSE, nullptr);
  return pool;
}

void queue_credential_task(std::function<void()> task) {
  g_thread_pool_push(credential_queue(), new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace

void prepare_credential_store() { queue_credential_task(open_credential_store); }

bool is_command_name(std::string_view name) {
  for (auto c : kCommands)
    if (c == name) return true;
  return false;
}

std::vector<std::string_view> command_names() { return {std::begin(kCommands), std::end(kCommands)}; }

bool dispatch_command(Invocation inv) {
  if (!is_command_name(inv.name)) return false;
  if (is_task(inv.name)) {
    std::thread([inv = std::move(inv)]() mutable {
      const bool large = inv.name == "stream_chat_request" || request_body_size(inv.args) >= kLargeCall;
      size_t answered = 0;
      {
        Invocation call = std::move(inv);
        Outcome o = run_guarded(run_task, call);
        answered = o.raw.size();
        call.respond(std::move(o));
      }
      // everything of the call is freed by now
      if (large || answered >= kLargeCall) malloc_trim(0);
    }).detach();
    return true;
  }
  if (is_credential_command(inv.name)) {
    queue_credential_task([inv = std::move(inv)]() mutable {
      Outcome o = run_guarded(run_main, inv);
      inv.respond(std::move(o));
    });
    return true;
  }
  inv.respond(run_guarded(run_main, inv));
  return true;
}

}  // namespace vhx
