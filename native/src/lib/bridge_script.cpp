// The script the shell places in every page of its own origin before the page's own scripts run.
// It is the page's only way to reach the native side: window.__VHX__.
#include "bridge_script.hpp"

#include <cctype>
#include <string>

namespace vhx {

// Builds the script from a fixed template by replacing two placeholders, which become the `label`
// and `restarted` properties of the frozen window.__VHX__ object.
std::string bridge_script(const std::string& window_label, bool restarted) {
  // The guard at the top makes a second run harmless to listeners already registered. A reply from
  // the native side must be JSON text holding either `err`, which rejects the promise, or `ok`. A
  // callback is entered only after the listen call has succeeded, so a refused one leaves nothing
  // behind. _deliver expects a string, as it parses its argument itself.
  static const char* const kBody = R"JS(
(() => {
  if (window.__VHX__) return;
  // the transport the program's web-process extension put on the page before any script ran
  const native = window.__VHX_NATIVE__;
  const listeners = new Map(); // event name -> Map(id -> callback)
  let nextId = 1;
  const hasOwn = (o, key) => Object.prototype.hasOwnProperty.call(o, key);

  function invoke(cmd, args) {
    if (!native) return Promise.reject('native bridge unavailable');
    let msg;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      msg = { cmd, bytes: true };
    } else {
      msg = { cmd, args: args === undefined ? {} : args };
    }
    let text;
    try { text = JSON.stringify(msg); } catch (e) { return Promise.reject(String(e)); }
    return native.post(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (hasOwn(answer, 'err')) throw answer.err;
      return answer.ok;
    });
  }

  async function listen(event, callback) {
    const id = nextId++;
    await invoke('plugin:event|listen', { event, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return async () => {
      const set = listeners.get(event);
      if (set) set.delete(id);
      await invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, cb] of Array.from(set)) {
      try { cb({ event, id, payload }); } catch (e) { console.error('[bridge] listener failed', e); }
    }
  }

  // The native side's events, as the JSON text of a list of [name, payload] pairs: everything
  // emitted since the last delivery, dispatched in its order.
  function deliver(events) {
    for (const [event, payload] of JSON.parse(events)) dispatch(event, payload);
  }

  // Elements marked data-vhx-drag-region move the frameless window; a double click maximises.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-vhx-drag-region]');
    if (!region || e.target.closest('button, a, input, select, textarea, [data-vhx-no-drag]')) return;
    e.preventDefault();
    if (e.detail === 2) invoke('plugin:window|toggle_maximize', {}).catch(() => {});
    else invoke('plugin:window|start_dragging', {}).catch(() => {});
  }, true);

  Object.defineProperty(window, '__VHX__', {
    value: Object.freeze({ label: __LABEL__, restarted: __RESTARTED__, invoke, listen, _deliver: deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  std::string body(kBody);
  // Each placeholder is looked up by its first occurrence, so the template must not mention it
  // earlier, not even in a comment. If it were absent, replace() would throw std::out_of_range.
  const std::string token = "__LABEL__";
  // the label is a JSON string literal; labels are plain names
  std::string quoted = "\"";
  // Other characters are dropped, not escaped, so no quote or backslash can end the literal early:
  // "main" becomes "\"main\"", and "a b" becomes "\"ab\"". The cast is needed because isalnum is
  // undefined for negative char values.
  for (char c : window_label)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') quoted += c;
  quoted += "\"";
  body.replace(body.find(token), token.size(), quoted);
  const std::string flag = "__RESTARTED__";
  // Inserted without quotes, so the page sees a real boolean; the text "false" in quotes would
  // count as true.
  body.replace(body.find(flag), flag.size(), restarted ? "true" : "false");
  return body;
}

}  // namespace vhx
