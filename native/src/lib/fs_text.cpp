/*
 * Lower-cases and measures UTF-8 text and writes JSON values onto the end of a caller's string.
 * The appenders keep what the buffer already holds, so successive calls build one document, with
 * commas and braces left to the caller. Lower-casing and string output both rely on
 * utf8_sequence_length to find ill-formed bytes, so they replace the same stretches.
 */
#include "fs_text.hpp"

#include "text.hpp"

#include <sys/mman.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstring>

namespace vhx::fstext {
namespace {

bool ascii_block(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  // A byte outside ASCII has its top bit set, so one mask tests eight bytes at once; memcpy makes
  // the load valid at an unaligned address.
  return (w & 0x8080808080808080ull) == 0;
}

// Replaces ill-formed sequences by U+FFFD.
std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0, n = utf8_sequence_length(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

}  // namespace

void reserve_large(std::string& s, size_t n) {
  constexpr uintptr_t kHuge = uintptr_t(1) << 21;
  if (n <= s.capacity()) return;
  s.reserve(n);
  // Below 8 MiB (four pages of 2 MiB) the plain reservation is enough.
  if (n < 4 * kHuge) return;
  // Only the whole huge pages inside the fresh, untouched allocation.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(s.data()) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(s.data()) + n) & ~(kHuge - 1);
  // The start was rounded up and the end down, so neighbouring heap data is not covered. The
  // result is ignored because the call is only a hint.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool is_ascii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8)
    if (!ascii_block(s.data() + i)) return false;
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

size_t count_chars(std::string_view s) {
  size_t n = 0;
  // Continuation bytes look like 10xxxxxx and are skipped: "é" (C3 A9) counts once.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts where character n+1 starts, so no sequence is split: "aéb" with n = 2 gives three
      // bytes.
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

std::string lower(std::string_view s) {
  if (is_ascii(s)) {
    return ascii_lower(s);
  }
  std::string text = is_valid_utf8(s) ? std::string(s) : lossy(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  // The root locale keeps the result independent of the user's language. Byte length can change,
  // so offsets in the result need not fit the input.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  if (s.size() >= (size_t(1) << 20)) {
    // Room for the whole literal at once, so a large text is never copied while it grows:
    // escapes take up to six bytes, a replaced byte three.
    size_t extra = 0;
    for (char ch : s) {
      unsigned char c = static_cast<unsigned char>(ch);
      // An upper bound: a newline is counted as six bytes though it takes two.
      extra += c >= 0x80 ? 2 : c < 0x20 ? 5 : (c == '"' || c == '\\') ? 1 : 0;
    }
    reserve_large(out, out.size() + s.size() + extra + 2);
  } else {
    out.reserve(out.size() + s.size() + 2);
  }
  out.push_back('"');
  size_t run = 0;  // start of the pending stretch that needs no escaping
  size_t i = 0;
  // Leaves run unchanged, so each caller must move it past the replaced byte afterwards.
  auto flush = [&](size_t end) {
    if (end > run) out.append(s.data() + run, end - run);
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t bad = 0, n = utf8_sequence_length(s, i, bad);
      if (n) {
        // A well-formed sequence stays in the pending run and is copied unescaped.
        i += n;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";
      i += bad;
      run = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    ++i;
    run = i;
  }
  flush(i);
  out.push_back('"');
}

void append_json_uint(std::string& out, uint64_t n) {
  // The largest uint64_t has 20 digits, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_json_time(std::string& out, int64_t seconds) {
  if (seconds < 0) {
    out += "null";
    return;
  }
  out += "\"@";
  append_json_uint(out, uint64_t(seconds));
  out.push_back('"');
}

}  // namespace vhx::fstext
