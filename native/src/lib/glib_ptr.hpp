// An owning handle for a GLib-family object that outlives one scope: a member of a record that a
// callback later deletes. Inside one scope g_autoptr / g_autofree hold such objects instead.
#pragma once
#include <memory>

namespace vhx {

template <auto Release>
struct GReleaser {
  template <class T>
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

// GOwned<JSCContext, g_object_unref>, GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref>…
template <class T, auto Release>
using GOwned = std::unique_ptr<T, GReleaser<Release>>;

}  // namespace vhx
