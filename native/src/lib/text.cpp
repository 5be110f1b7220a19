/*
 * Folds ASCII case, checks and writes UTF-8, and turns JSON values into text. The string-level
 * folding and comparing functions go through the single-character overloads, so bytes of 0x80 and
 * above pass unchanged and UTF-8 text stays intact. Checking UTF-8 has two tiers: is_valid_utf8
 * moves through common input by cheap tests and leaves whatever they do not accept to
 * utf8_sequence_length, which alone may call a sequence ill-formed. No state is kept between
 * calls.
 */
#include "text.hpp"

#include <cstdint>
#include <cstring>

namespace vhx {
namespace {

// Tests the top bits of eight bytes at once, so eight bytes must be readable at p. memcpy allows
// any alignment, and byte order is irrelevant because the mask is the same for each byte.
bool ascii_block(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

void ascii_lower_in_place(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

size_t utf8_sequence_length(std::string_view s, size_t i, size_t& bad) {
  // Past the end this yields 0x100, above any upper bound used below, so a truncated sequence
  // fails the range check just as a wrong byte does.
  auto at = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100; };
  unsigned b0 = at(0);
  if (b0 < 0x80) return 1;
  // Only the second byte's range depends on the lead: E0 and F0 raise the lower bound against
  // overlong forms, ED lowers the upper one against surrogates, F4 against values above U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  size_t need;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) need = 2;
  else if (b0 == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned b = at(k);
    unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The k bytes before the offending one were acceptable: E2 82 41 fails at k = 2, so bad is 2
      // and 41 can be read afresh.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size() && ascii_block(s.data() + i)) {
      i += 8;
      continue;
    }
    // single ASCII bytes, the two-byte sequences (Latin, Greek, Cyrillic letters) and the
    // three-byte ones whose second byte may be any continuation (most others but emoji) without
    // the general rules
    auto continues = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && continues(i + 1)) {
      i += 2;
      continue;
    }
    // E0 and ED are left to the general rules, as their second byte has a narrower range.
    if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && continues(i + 1) && continues(i + 2)) {
      i += 3;
      continue;
    }
    size_t bad = 0, n = utf8_sequence_length(s, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

// U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not filtered here.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string dump_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump_json(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vhx
