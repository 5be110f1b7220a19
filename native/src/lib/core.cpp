/*
 * Turns command results and JSON values into text and writes tagged diagnostics to stderr. The two
 * error builders name the offending value through `describe_json` and place it in a sentence with
 * `fmt`. The log functions share one mutex-guarded writer, and debug lines pass an environment
 * check first.
 */
#include "core.hpp"

#include "text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vhx {

std::string outcome_json(const Outcome& o) {
  // Neither `ok` nor `error` is consulted here, so the caller has to test `ok` first.
  if (!o.raw.empty()) return o.raw;
  return dump_json(o.value);
}

std::string fmt(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto it = args.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    // Inserted text is not scanned again, so a "{}" inside an argument stays literal. Arguments
    // beyond the last placeholder are dropped.
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && it != args.end()) {
      out.append(*it++);
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  return out;
}

// How the JSON reader names a value it did not expect.
std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: {
      double d = v.get<double>();
      Json shown = d;
      std::string s = shown.dump();
      // A whole number loses its fraction: 3.0 dumps as "3.0" and is shown as `3`, while 2.5 stays
      // as it is.
      if (std::isfinite(d) && d == std::floor(d) && s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
      return "floating point `" + s + "`";
    }
    case Json::value_t::string: return "string " + dump_json(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    default: return "value";
  }
}

std::string json_invalid_type(const Json& v, std::string_view expected) {
  // The temporary string from `describe_json` lives until the full expression ends, so the view
  // `fmt` receives stays valid.
  return fmt("invalid type: {}, expected {}", {describe_json(v), expected});
}
std::string json_invalid_value(const Json& v, std::string_view expected) {
  return fmt("invalid value: {}, expected {}", {describe_json(v), expected});
}

namespace {
std::mutex g_log_mutex;
void emit_line(const char* level, std::string_view tag, std::string_view message) {
  std::lock_guard lock(g_log_mutex);
  // The views need not end in a null byte, so their lengths are passed as precisions.
  std::fprintf(stderr, "%s [%.*s] %.*s\n", level, int(tag.size()), tag.data(), int(message.size()), message.data());
}
bool debug_enabled() {
  // Read once, at the first debug call; later changes to the variable have no effect.
  static const bool on = [] {
    const char* v = std::getenv("VHX_LOG");
    return v && std::string_view(v) == "debug";
  }();
  return on;
}
}  // namespace

void log_info(std::string_view tag, std::string_view message) { emit_line("INFO", tag, message); }
void log_warn(std::string_view tag, std::string_view message) { emit_line("WARN", tag, message); }
void log_debug(std::string_view tag, std::string_view message) {
  if (debug_enabled()) emit_line("DEBUG", tag, message);
}

}  // namespace vhx
