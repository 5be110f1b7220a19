#include "core.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vhx {

std::string outcome_json(const Outcome& o) {
  if (!o.raw.empty()) return o.raw;
  return o.value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string fmt(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto it = args.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && it != args.end()) {
      out.append(*it++);
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  return out;
}

namespace {
std::mutex g_log_mutex;
void emit_line(const char* level, std::string_view tag, std::string_view message) {
  std::lock_guard lock(g_log_mutex);
  std::fprintf(stderr, "%s [%.*s] %.*s\n", level, int(tag.size()), tag.data(), int(message.size()),
               message.data());
}
bool debug_enabled() {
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
