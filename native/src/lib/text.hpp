// Text primitives every module shares: ASCII case folding, UTF-8 well-formedness and the
// JSON text of a value. Protocol names (schemes, header names, labels, shortcuts) fold ASCII
// only; full Unicode lower-casing for user text lives with the file commands (fstext::lower).
#pragma once
#include "core.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vhx {

// 'A'..'Z' to 'a'..'z' (and back); every other byte stays as it is, whatever the locale.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
void ascii_lower_in_place(std::string& s);

// Equal, or a prefix, when ASCII letters are compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// Length of the well-formed UTF-8 sequence that starts at s[i], or 0 when it is ill-formed;
// then `bad` receives the length of its maximal ill-formed subpart (at least 1), the stretch
// one U+FFFD replaces. Well-formed means no overlong form, no surrogate, nothing above U+10FFFF
// and no truncated sequence.
size_t utf8_sequence_length(std::string_view s, size_t i, size_t& bad);

// True when all of `s` is well-formed UTF-8 (a NUL byte is well-formed).
bool is_valid_utf8(std::string_view s);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, uint32_t cp);

// True when every byte of `s` is ASCII (below 0x80).
bool is_ascii(std::string_view s);

// The compact JSON text of a value: no indentation, and ill-formed UTF-8 inside strings is
// written as U+FFFD instead of failing. Every answer, event payload and stored value that the
// native side serialises goes through here.
std::string dump_json(const Json& v);
std::string dump_json(const nlohmann::ordered_json& v);

}  // namespace vhx
