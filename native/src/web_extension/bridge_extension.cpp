// The program's part inside each web process: the transport under the page's bridge.
//
// Script runs only here, in the web process, where the engine is built to run it. The program's
// own process makes no script value: a call leaves the page as the JSON text of {cmd, args} in a
// user message ("call", a string), its answer comes back as the reply's string, and the native
// side's events arrive as user messages ("events", the JSON text of a list of [name, payload]
// pairs) that go to the dispatch function of the page's bridge.
//
// Only the main frame of a page of the program's own origin gets the transport,
// window.__VHX_NATIVE__, defined before any script of the page runs; the bridge script that the
// program places in its pages builds window.__VHX__ on it.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view kOrigin = "vhx://localhost";
constexpr const char* kUnavailable = "native bridge unavailable";

WebKitWebExtension* g_extension = nullptr;

bool own_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u == kOrigin || (u.starts_with(kOrigin) && u.size() > kOrigin.size() && u[kOrigin.size()] == '/');
}

// One call waiting for its answer: the page's promise functions, held until the reply comes.
struct Call {
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  ~Call() {
    g_clear_object(&resolve);
    g_clear_object(&reject);
  }
};

void settle(JSCValue* fn, const char* text) {
  g_autoptr(JSCValue) result = jsc_value_function_call(fn, G_TYPE_STRING, text, G_TYPE_NONE);
  (void)result;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
    settle(call->resolve, g_variant_get_string(params, nullptr));
  else settle(call->reject, kUnavailable);
}

// send(text, resolve, reject): the page's half of one call. The page is looked up by its id at
// each call, so a function kept by a script after its page has gone only rejects.
void js_send(GPtrArray* args, gpointer data) {
  const auto page_id = GPOINTER_TO_SIZE(data);
  if (args->len < 3) return;
  auto* text = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  WebKitWebPage* page = g_extension ? webkit_web_extension_get_page(g_extension, page_id) : nullptr;
  if (!page || !jsc_value_is_string(text)) {
    settle(reject, page ? "malformed bridge message" : kUnavailable);
    return;
  }
  char* utf8 = jsc_value_to_string(text);
  if (!utf8) {
    settle(reject, "malformed bridge message");
    return;
  }
  // The engine's text ends before a lone surrogate (it has no UTF-8 form), so such a call arrives
  // cut off and is refused as malformed. Anything else that is not UTF-8 is made so. Checked here
  // once: the variant takes the bytes as they are (a string variant of its own would check every
  // byte again, some milliseconds for a call of many megabytes).
  // The check stops at the text's end, so where it stopped gives the length as well.
  const char* end = nullptr;
  if (!g_utf8_validate(utf8, -1, &end)) {
    char* valid = g_utf8_make_valid(utf8, -1);
    g_free(utf8);
    utf8 = valid;
    end = utf8 + std::strlen(utf8);
  }
  const gsize size = static_cast<gsize>(end - utf8) + 1;
  auto* call = new Call{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE_STRING, utf8, size, TRUE, g_free, utf8);
  WebKitUserMessage* message = webkit_user_message_new("call", bytes);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call);
}

constexpr const char* kTransport = R"JS(
(send) => {
  const post = (text) => new Promise((resolve, reject) => send(String(text), resolve, reject));
  Object.defineProperty(window, '__VHX_NATIVE__', {
    value: Object.freeze({ post }), writable: false, configurable: false, enumerable: false,
  });
}
)JS";

// The page's script context of its current document, kept on the page for its events.
constexpr const char* kContextKey = "vhx-bridge-context";

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  if (!own_origin(webkit_frame_get_uri(frame))) {
    g_object_set_data(G_OBJECT(page), kContextKey, nullptr);
    return;
  }
  g_autoptr(JSCContext) js = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_set_data_full(G_OBJECT(page), kContextKey, g_object_ref(js), g_object_unref);
  g_autoptr(JSCValue) send = jsc_value_new_function_variadic(
      js, "send", G_CALLBACK(js_send), GSIZE_TO_POINTER(gsize(webkit_web_page_get_id(page))), nullptr, G_TYPE_NONE);
  g_autoptr(JSCValue) install = jsc_context_evaluate(js, kTransport, -1);
  g_autoptr(JSCValue) done = jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  (void)done;
}

// The native side's events: handed to the page's bridge as the text they came as.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "events") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  auto* js = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) || !js ||
      !own_origin(webkit_web_page_get_uri(page)))
    return TRUE;
  g_autoptr(JSCValue) bridge = jsc_context_get_value(js, "__VHX__");
  if (!jsc_value_is_object(bridge)) return TRUE;
  g_autoptr(JSCValue) deliver = jsc_value_object_get_property(bridge, "_deliver");
  if (!jsc_value_is_function(deliver)) return TRUE;
  g_autoptr(JSCValue) result =
      jsc_value_function_call(deliver, G_TYPE_STRING, g_variant_get_string(params, nullptr), G_TYPE_NONE);
  if (JSCException* e = jsc_context_get_exception(js)) {
    g_autofree char* report = jsc_exception_report(e);
    g_warning("[bridge] the page's event dispatch failed: %s", report);
    jsc_context_clear_exception(js);
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
