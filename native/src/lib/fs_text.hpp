// Text helpers of the file commands: character counts, Unicode lower-casing and JSON text output
// written straight into a buffer. The shared primitives (ASCII folding, UTF-8 checks) are in text.hpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vhx::fstext {

// Reserves room for `n` bytes. Large buffers are backed by huge pages where the system
// offers them, which saves most of the page faults of filling tens of megabytes.
void reserve_large(std::string& s, size_t n);

// Number of Unicode characters in well-formed UTF-8 text.
size_t count_chars(std::string_view s);

// The first `n` characters of well-formed UTF-8 text.
std::string_view first_chars(std::string_view s, size_t n);

// Full Unicode lower-casing; ill-formed sequences become U+FFFD first.
std::string lower(std::string_view s);

// True when every byte is ASCII.
bool is_ascii(std::string_view s);

// Appends `s` as a JSON string literal. Ill-formed UTF-8 is written as U+FFFD
// (one per maximal ill-formed subpart), so any byte sequence gives valid JSON.
void append_json_string(std::string& out, std::string_view s);

// Appends "@<seconds>" as a JSON string, or null for a time before 1970.
void append_json_time(std::string& out, int64_t seconds_since_1970);

inline void append_json_bool(std::string& out, bool b) { out += b ? "true" : "false"; }
void append_json_uint(std::string& out, uint64_t n);

}  // namespace vhx::fstext
