// Reading command arguments from the JSON the page sent, for the program's own commands and for
// the shell's "plugin:…|…" commands alike. A failure is answered as
// "invalid args `{key}` for command `{command}`: {reason}", the reason in the JSON reader's words.
#pragma once
#include "core.hpp"

#include <functional>

namespace vhx {

// One value, read into its type. Each answers the reason when the value does not fit.
std::optional<std::string> read_text(const Json& v, std::string& out);
std::optional<std::string> read_bool(const Json& v, bool& out);
std::optional<std::string> read_u32(const Json& v, uint32_t& out);
std::optional<std::string> read_i32(const Json& v, int32_t& out);
std::optional<std::string> read_f64(const Json& v, double& out);
std::optional<std::string> read_texts(const Json& v, std::vector<std::string>& out);

// A value read by a caller's function, which answers the reason of a failure.
using ValueReader = std::function<std::optional<std::string>(const Json&)>;

// The arguments of one call, read in the order of the calls; the first failure is kept (in
// `error`, as the whole invalid-args text) and every later read fails without looking.
// Required arguments fail when missing or null; optional ones keep their default then.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args, bool bytes_payload = false)
      : command_(command), args_(args), bytes_(bytes_payload) {}
  // On arguments the caller owns, `take` may hand a value over to be taken apart.
  ArgReader(std::string_view command, Json& args, bool bytes_payload = false)
      : command_(command), args_(args), owned_(&args), bytes_(bytes_payload) {}

  bool text(const char* key, std::string& out);
  bool opt_text(const char* key, std::optional<std::string>& out);
  bool opt_bool(const char* key, std::optional<bool>& out);
  bool opt_u32(const char* key, std::optional<uint32_t>& out);
  bool opt_texts(const char* key, std::optional<std::vector<std::string>>& out);
  bool byte_array(const char* key, std::vector<uint8_t>& out);
  // Any JSON value; null when the key is missing.
  bool opt_any(const char* key, Json& out);
  // A value of the caller's kind (a record, a choice of forms).
  bool value(const char* key, bool required, const ValueReader& read);
  // The same, the value handed to `read` to move its parts out (a request body of many megabytes
  // goes on without a copy); only on owned arguments.
  bool take(const char* key, bool required, const std::function<std::optional<std::string>(Json&&)>& read);

  std::optional<std::string> error;

 private:
  const Json* member(const char* key) const;
  bool usable(const char* key);
  bool failed(const char* key, const std::string& reason);
  bool missing(const char* key);

  std::string_view command_;
  const Json& args_;
  Json* owned_ = nullptr;
  bool bytes_;
};

// The fields of a record nested in an argument ({"options": {...}}), read as the JSON reader
// reads a record: the members in the object's order, each named field through its reader; the
// first failure is the answer; then the first required field that is missing ("missing field
// `x`"). Members that no field names are ignored; a null optional field keeps its default.
class RecordReader {
 public:
  // `expected` names the record in the failure for a value that is not an object.
  explicit RecordReader(std::string_view expected) : expected_(expected) {}

  RecordReader& field(const char* name, bool required, ValueReader read);
  RecordReader& text(const char* name, std::string& out);
  RecordReader& opt_text(const char* name, std::optional<std::string>& out);
  RecordReader& opt_bool(const char* name, bool& out);
  RecordReader& opt_texts(const char* name, std::vector<std::string>& out);

  std::optional<std::string> read(const Json& v) const;

 private:
  struct Field {
    const char* name;
    bool required;
    ValueReader read;
  };
  std::string expected_;
  std::vector<Field> fields_;
};

}  // namespace vhx
