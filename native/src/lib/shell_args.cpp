/*
 * Reads the arguments of the shell's dialog, event and window commands into plain structs, so the
 * commands themselves never touch raw JSON. Each public reader hands the argument object to an
 * ArgReader and answers its error text, or nothing on success. The private helpers check nested
 * values and are passed in as callbacks. On an error the output struct may be partly filled, so a
 * caller must drop it.
 */
#include "shell_args.hpp"

#include "args.hpp"

namespace vhx {
namespace {

std::optional<std::string> read_filter(const Json& v, DialogFilter& out) {
  return RecordReader("struct DialogFilter").text("name", out.name).opt_texts("extensions", out.extensions).read(v);
}

// Null counts as no filters and leaves `out` alone. A bad entry stops the loop, with the filters
// before it already stored.
std::optional<std::string> read_filters(const Json& v, std::vector<DialogFilter>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) return json_invalid_type(v, "a sequence");
  out.clear();
  for (const auto& f : v) {
    DialogFilter filter;
    if (auto e = read_filter(f, filter)) return e;
    out.push_back(std::move(filter));
  }
  return std::nullopt;
}

std::optional<std::string> read_event_name(const Json& v, std::string& out) {
  if (auto e = read_text(v, out)) return e;
  if (out.empty()) return std::string("an event name may not be empty");
  return std::nullopt;
}

// A window label as text, or a target record {label} ({kind: "Any"} for every window).
std::optional<std::string> read_target(const Json& v, std::optional<std::string>& out) {
  // Plain text is taken as the label without looking at its content.
  if (v.is_string()) {
    out = v.get<std::string>();
    return std::nullopt;
  }
  std::optional<std::string> kind, label;
  if (auto e =
          RecordReader("a window label or an event target").opt_text("kind", kind).opt_text("label", label).read(v))
    return e;
  // Leaving `out` empty is what means every window. A label wins over the kind: {kind: "Any",
  // label: "main"} targets "main", while any other kind without a label is an error.
  if (kind == "Any" && !label) return std::nullopt;
  if (!label) return std::string("missing field `label`");
  out = std::move(label);
  return std::nullopt;
}

// {width, height} or {x, y}; physical forms in whole pixels, logical ones in any number.
std::optional<std::string> read_geometry(const Json& v, bool size, WindowArgs& out) {
  const char* a = size ? "width" : "x";
  const char* b = size ? "height" : "y";
  const Json* inner = &v;
  bool physical = false;
  // Unwraps only when the wrapper is the sole key: {"Physical": {"width": 800, "height": 600}}
  // ends as first = 800, second = 600. Anything else is read as the bare pair, in any number.
  if (v.is_object() && v.size() == 1 && (v.contains("Physical") || v.contains("Logical"))) {
    physical = v.contains("Physical");
    inner = &v.begin().value();
  }
  auto number = [&](double& slot) -> ValueReader {
    // The reader runs after number() has returned, so it copies both flags and refers to the field
    // in `out` itself.
    return [&slot, physical, size](const Json& j) -> std::optional<std::string> {
      if (!physical) return read_f64(j, slot);
      // Sizes are read unsigned, but positions signed, because a window may lie left of or above
      // the screen's origin.
      if (size) {
        uint32_t n = 0;
        if (auto e = read_u32(j, n)) return e;
        slot = n;
      } else {
        int32_t n = 0;
        if (auto e = read_i32(j, n)) return e;
        slot = n;
      }
      return std::nullopt;
    };
  };
  return RecordReader(size ? "a size" : "a position")
      .field(a, true, number(out.first))
      .field(b, true, number(out.second))
      .read(*inner);
}

}  // namespace

std::optional<std::string> read_file_dialog_args(std::string_view cmd, const Json& args, bool bytes,
                                                 FileDialogArgs& out) {
  ArgReader r(cmd, args, bytes);
  const bool save = cmd == "save";
  r.value("options", false, [&](const Json& v) {
    RecordReader options(save ? "struct SaveDialogOptions" : "struct OpenDialogOptions");
    options.opt_text("title", out.title)
        .field("filters", false, [&](const Json& f) { return read_filters(f, out.filters); })
        .opt_text("defaultPath", out.default_path);
    // For save both flags keep their false defaults.
    if (!save) options.opt_bool("multiple", out.multiple).opt_bool("directory", out.directory);
    return options.read(v);
  });
  return r.error;
}

std::optional<std::string> read_message_dialog_args(std::string_view cmd, const Json& args, bool bytes,
                                                    MessageDialogArgs& out) {
  ArgReader r(cmd, args, bytes);
  std::optional<std::string> kind;
  r.text("message", out.message);
  r.opt_text("title", out.title);
  r.value("kind", false, [&](const Json& v) -> std::optional<std::string> {
    std::string k;
    if (auto e = read_text(v, k)) return e;
    // The match is exact, and out.kind is written only after it, so it never holds a text the
    // dialog code does not know.
    if (k != "info" && k != "warning" && k != "error")
      return fmt("unknown variant `{}`, expected one of `info`, `warning`, `error`", {k});
    out.kind = k;
    return std::nullopt;
  });
  return r.error;
}

// Every event command needs a name. Both ids land in out.id, under the key that belongs to the
// command.
std::optional<std::string> read_event_args(std::string_view cmd, const Json& args, bool bytes, EventArgs& out) {
  ArgReader r(cmd, args, bytes);
  auto event = [&](const Json& v) { return read_event_name(v, out.event); };
  if (cmd == "emit_to") r.value("target", true, [&](const Json& v) { return read_target(v, out.target); });
  r.value("event", true, event);
  if (cmd == "listen") r.opt_u32("handler", out.id);
  if (cmd == "unlisten") r.opt_u32("eventId", out.id);
  if (cmd == "emit" || cmd == "emit_to") r.opt_any("payload", out.payload);
  return r.error;
}

std::optional<std::string> read_window_args(std::string_view cmd, const Json& args, bool bytes, WindowArgs& out) {
  ArgReader r(cmd, args, bytes);
  r.opt_text("label", out.label);
  // Other window commands leave first and second at 0, so these must not be used for them.
  if (cmd == "set_size" || cmd == "set_position")
    r.value("value", true, [&](const Json& v) { return read_geometry(v, cmd == "set_size", out); });
  return r.error;
}

}  // namespace vhx
