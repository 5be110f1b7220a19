// Reading a whole JSON text into a value, fast enough for the large texts a page sends (a
// conversation with its history, a document, a stored answer of several megabytes).
#pragma once
#include "core.hpp"

#include <optional>
#include <string_view>

namespace vhx {

// Reads `text` into the value that Json::parse(text, nullptr, false) would build, and accepts
// exactly the texts it accepts: strict JSON with an optional UTF-8 byte order mark at the start,
// strings of well-formed UTF-8 (escaped surrogates only in pairs, no raw control characters),
// integers as unsigned or signed 64-bit values where they fit and as doubles otherwise, the
// last of duplicate keys, nothing but whitespace after the value (up to a NUL byte, where the library
// stops reading). A number too large for a
// double is refused. Unlike the library it reads each run of plain characters of a string in
// one go. Arrays and objects nested deeper than `max_depth` are refused too, and `too_deep`
// (when given) says so; the reader recurses once per level.
std::optional<Json> read_json(std::string_view text, size_t max_depth, bool* too_deep = nullptr);

}  // namespace vhx
