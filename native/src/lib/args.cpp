/*
 * Turns the JSON of a call into typed C++ values and words the reason when a value does not fit.
 * The free readers judge a single value and answer nothing on success. ArgReader looks a key up,
 * hands the value to such a reader or to a caller's function, and wraps a reason with key and
 * command; its first failure blocks the reads after it, so a caller can chain reads with && and
 * look at `error` once. RecordReader works the other way round: fields are declared first, then
 * one read() fills them from a nested object.
 */
#include "args.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vhx {

std::optional<std::string> read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return json_invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return json_invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

namespace {
// An integer within [lo, hi]; a fraction or a non-number is the wrong type, an integer outside
// is the wrong value.
std::optional<std::string> read_integer(const Json& v, int64_t lo, uint64_t hi, std::string_view name, int64_t& out) {
  if (!v.is_number_integer()) return json_invalid_type(v, name);
  // The unsigned case comes first because a number above the int64_t range would turn negative
  // when fetched as signed: 18446744073709551615 would become -1 and pass as an i32.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > hi) return json_invalid_value(v, name);
    // The callers pass a `hi` of at most 0xFFFFFFFF, so this cast keeps the value; a new limit
    // must fit int64_t as well.
    out = int64_t(n);
    return std::nullopt;
  }
  int64_t n = v.get<int64_t>();
  // The sign is tested before the cast, since uint64_t(-5) is huge and would exceed `hi` although
  // -5 is a valid i32.
  if (n < lo || (n >= 0 && uint64_t(n) > hi)) return json_invalid_value(v, name);
  out = n;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> read_u32(const Json& v, uint32_t& out) {
  int64_t n = 0;
  // -1 and 4294967296 are refused as wrong values, 1.0 as a wrong type; what passes fits the
  // narrowing below.
  if (auto e = read_integer(v, 0, 0xFFFFFFFFull, "u32", n)) return e;
  out = uint32_t(n);
  return std::nullopt;
}

std::optional<std::string> read_i32(const Json& v, int32_t& out) {
  int64_t n = 0;
  if (auto e =
          read_integer(v, std::numeric_limits<int32_t>::min(), uint64_t(std::numeric_limits<int32_t>::max()), "i32", n))
    return e;
  out = int32_t(n);
  return std::nullopt;
}

std::optional<std::string> read_f64(const Json& v, double& out) {
  // Integers are accepted too; beyond 2^53 they may be rounded to a nearby double.
  if (!v.is_number()) return json_invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

std::optional<std::string> read_texts(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return json_invalid_type(v, "a sequence");
  // Filled aside, so that `out` keeps its old content when an element is not a string.
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return json_invalid_type(e, "a string");
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return std::nullopt;
}

// --- arguments of a call -------------------------------------------------------------------------

const Json* ArgReader::member(const char* key) const {
  // Arguments that are no object count as having no keys: required reads then report a missing key
  // and optional ones succeed.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

bool ArgReader::failed(const char* key, const std::string& reason) {
  // Only the first reason is kept. The result is false in either case, so that a read can return
  // this call directly.
  if (!error) error = fmt("invalid args `{}` for command `{}`: {}", {key, command_, reason});
  return false;
}

bool ArgReader::missing(const char* key) {
  return failed(key, fmt("command {} missing required key {}", {command_, key}));
}

bool ArgReader::usable(const char* key) {
  if (error) return false;
  // With a bytes payload there are no keys to look up, so even an optional read fails here instead
  // of keeping its default.
  if (bytes_)
    return failed(key,
                  fmt("command {} expected a value for key {} but the IPC call used a bytes payload", {command_, key}));
  return true;
}

bool ArgReader::text(const char* key, std::string& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v) return missing(key);
  // An explicit null reaches read_text and is reported as a wrong type, not as a missing key.
  if (auto e = read_text(*v, out)) return failed(key, *e);
  return true;
}

bool ArgReader::opt_text(const char* key, std::optional<std::string>& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v || v->is_null()) return true;
  // Read into a local first, so that a failure leaves `out` as it was instead of engaged with an
  // empty string.
  std::string s;
  if (auto e = read_text(*v, s)) return failed(key, *e);
  out = std::move(s);
  return true;
}

bool ArgReader::opt_bool(const char* key, std::optional<bool>& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v || v->is_null()) return true;
  bool b = false;
  if (auto e = read_bool(*v, b)) return failed(key, *e);
  out = b;
  return true;
}

bool ArgReader::opt_u32(const char* key, std::optional<uint32_t>& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v || v->is_null()) return true;
  uint32_t n = 0;
  if (auto e = read_u32(*v, n)) return failed(key, *e);
  out = n;
  return true;
}

bool ArgReader::opt_texts(const char* key, std::optional<std::vector<std::string>>& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v || v->is_null()) return true;
  std::vector<std::string> list;
  if (auto e = read_texts(*v, list)) return failed(key, *e);
  out = std::move(list);
  return true;
}

bool ArgReader::byte_array(const char* key, std::vector<uint8_t>& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v) return missing(key);
  if (!v->is_array()) return failed(key, json_invalid_type(*v, "a sequence"));
  // Cleared before the elements are checked: [1, 300] fails on 300 and leaves `out` holding just
  // 1, so use it only after true.
  out.clear();
  out.reserve(v->size());
  for (const auto& e : *v) {
    int64_t n = 0;
    if (auto reason = read_integer(e, 0, 255, "u8", n)) return failed(key, *reason);
    out.push_back(uint8_t(n));
  }
  return true;
}

bool ArgReader::opt_any(const char* key, Json& out) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  // A missing key and an explicit null give the same result; a present value is copied.
  out = v ? *v : Json();
  return true;
}

bool ArgReader::value(const char* key, bool required, const ValueReader& read) {
  if (!usable(key)) return false;
  const Json* v = member(key);
  if (!v && required) return missing(key);
  // Null skips `read` only for an optional key; for a required one `read` receives the null and
  // decides.
  if (!v || (!required && v->is_null())) return true;
  if (auto e = read(*v)) return failed(key, *e);
  return true;
}

bool ArgReader::take(const char* key, bool required, const std::function<std::optional<std::string>(Json&&)>& read) {
  // Thrown even after an earlier failure, because it marks a mistake in the calling code (a reader
  // built on const arguments), not bad input.
  if (!owned_) throw std::logic_error("ArgReader::take needs arguments the caller owns");
  if (!usable(key)) return false;
  Json* v = nullptr;
  if (owned_->is_object())
    if (auto it = owned_->find(key); it != owned_->end()) v = &*it;
  if (!v && required) return missing(key);
  if (!v || (!required && v->is_null())) return true;
  // The key stays in the caller's object, so a later read of it sees whatever `read` left there.
  if (auto e = read(std::move(*v))) return failed(key, *e);
  return true;
}

// --- records inside an argument ------------------------------------------------------------------

RecordReader& RecordReader::field(const char* name, bool required, ValueReader read) {
  // The name is kept as a bare pointer and must outlive this reader; string literals do.
  fields_.push_back(Field{name, required, std::move(read)});
  return *this;
}

RecordReader& RecordReader::text(const char* name, std::string& out) {
  // The lambda holds a reference to `out`, so the target variable must still be alive when read()
  // runs.
  return field(name, true, [&out](const Json& v) { return read_text(v, out); });
}

RecordReader& RecordReader::opt_text(const char* name, std::optional<std::string>& out) {
  return field(name, false, [&out](const Json& v) -> std::optional<std::string> {
    // read() passes null on even for optional fields, so each optional reader has to skip it
    // itself, including one given to field().
    if (v.is_null()) return std::nullopt;
    std::string s;
    if (auto e = read_text(v, s)) return e;
    out = std::move(s);
    return std::nullopt;
  });
}

RecordReader& RecordReader::opt_bool(const char* name, bool& out) {
  return field(name, false, [&out](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    return read_bool(v, out);
  });
}

RecordReader& RecordReader::opt_texts(const char* name, std::vector<std::string>& out) {
  return field(name, false, [&out](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    return read_texts(v, out);
  });
}

std::optional<std::string> RecordReader::read(const Json& v) const {
  if (!v.is_object()) return json_invalid_type(v, expected_);
  std::vector<bool> seen(fields_.size(), false);
  for (auto it = v.begin(); it != v.end(); ++it) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      // The scan goes on after a match, so two fields declared under one name are both filled from
      // the same member.
      if (it.key() != fields_[i].name) continue;
      if (auto e = fields_[i].read(it.value())) return e;
      seen[i] = true;
    }
  }
  // Checked last, so a wrong type in a present field is reported before a missing one. Targets
  // filled before a failure keep their new values.
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].required && !seen[i]) return fmt("missing field `{}`", {fields_[i].name});
  return std::nullopt;
}

}  // namespace vhx
