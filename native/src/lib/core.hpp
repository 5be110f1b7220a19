// Shared vocabulary of the native module: JSON, command outcomes and text templates.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vhx {

using Json = nlohmann::json;

// What a command answers: its value, or one error text. A command that has already
// serialised a large value (a file's bytes, a listing) can hand over the JSON text in
// `raw` instead of building a tree; it is sent as it stands.
struct Outcome {
  bool ok = true;
  Json value;
  std::string raw;    // pre-serialised JSON value, used instead of `value` when non-empty
  std::string error;  // the error text when !ok
};

inline Outcome ok(Json value = nullptr) { return Outcome{true, std::move(value), {}, {}}; }
inline Outcome ok_raw(std::string json_text) { return Outcome{true, nullptr, std::move(json_text), {}}; }
inline Outcome fail(std::string text) { return Outcome{false, nullptr, {}, std::move(text)}; }

// The success value as JSON text.
std::string outcome_json(const Outcome& o);

// Fills each "{}" of a template with the next argument, in order. Surplus "{}" stay as they are.
std::string fmt(std::string_view tmpl, std::initializer_list<std::string_view> args);

// The JSON reader's wording for a value it did not expect: "invalid type: string \"x\", expected u32",
// "invalid value: integer `-1`, expected u32". `describe_json` names the value found.
std::string describe_json(const Json& v);
std::string json_invalid_type(const Json& found, std::string_view expected);
std::string json_invalid_value(const Json& found, std::string_view expected);

// Sends an event with a JSON payload to every web view. Safe to call from any thread.
using EmitFn = std::function<void(const std::string& event, const Json& payload)>;

// Console diagnostics with a module tag, e.g. log_warn("http", "..."). Never pass secrets.
void log_info(std::string_view tag, std::string_view message);
void log_warn(std::string_view tag, std::string_view message);
void log_debug(std::string_view tag, std::string_view message);

}  // namespace vhx
