// Web text decoding: the label table, the UTF-8, UTF-16, single-byte, x-user-defined and
// replacement decoders, and the CJK multi-byte decoders with the web's indexes.
#include "encoding.hpp"

#include "text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace vhx {
namespace {

// Pairs one encoding name with the labels that select it. The name is more than text for display:
// decode_to_utf8 compares it by exact spelling and case to pick a decoder, so a renamed group also
// needs its comparison, or its single-byte table entry, renamed.
struct LabelGroup {
  const char* name;
  std::vector<const char*> labels;
};

// Labels must be written in lower case here, because encoding_for_label lowers the caller's label
// before the lookup and an entry with a capital letter could not match.
const std::vector<LabelGroup>& label_groups() {
  static const std::vector<LabelGroup> groups = {
      {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {"ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {"ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {"ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
        "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
        "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {"gb18030", {"gb18030"}},
      {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
        "ksc_5601", "windows-949"}},
      {"replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", {"x-user-defined"}},
  };
  return groups;
}

// Turns the groups inside out, from label to encoding name, once on the first call; later calls
// share the same map. emplace keeps the entry already present, so a label listed in two groups
// would stay with the earlier one.
const std::unordered_map<std::string, std::string>& label_map() {
  static const std::unordered_map<std::string, std::string> map = [] {
    std::unordered_map<std::string, std::string> m;
    for (const auto& g : label_groups())
      for (const char* l : g.labels) m.emplace(l, g.name);
    return m;
  }();
  return map;
}

// A table for an encoding whose bytes each stand for one character. Only the upper half is stored,
// as decode_single_byte passes bytes below 0x80 through unchanged.
struct SingleByte {
  const char* name;
  std::array<uint16_t, 128> high;  // code points of 0x80..0xFF; U+FFFD: no mapping
};

const SingleByte kSingleByte[] = {
#include "encoding_tables.inc"
};

// U+FFFD written as its three UTF-8 bytes, so it can be appended to the output directly.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The web's UTF-8 decoder: a byte that cannot continue the sequence ends it with one U+FFFD
// and is then read again on its own, which replaces maximal subparts.
std::string decode_utf8(std::string_view in) {
  std::string out;
  // A first guess only: each bad byte can grow to the three bytes of U+FFFD, and the string then
  // grows by itself.
  out.reserve(in.size());
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      // A run of ASCII is copied with one append instead of byte by byte.
      size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(in[j]) < 0x80) ++j;
      out.append(in.data() + i, j - i);
      i = j;
      continue;
    }
    size_t need;
    // The range allowed for the next trail byte. Some leads narrow it for their first trail: E0
    // and F0 to refuse overlong forms, ED to refuse surrogates, F4 to refuse values above
    // U+10FFFF. For example, E0 80 80 fails at once because 80 is below A0, and each of the three
    // bytes ends up as its own U+FFFD.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Reached by bytes that cannot start a sequence: stray trail bytes 80..BF, C0, C1 and
      // F5..FF.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1, seen = 0;
    while (seen < need && j < n) {
      const unsigned char t = static_cast<unsigned char>(in[j]);
      if (t < lo || t > hi) break;
      // The narrowed range holds for the first trail byte only; later ones may be anything from 80
      // to BF.
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == need) {
      // The checked bytes are already correct UTF-8, so they are copied without being decoded to a
      // code point.
      out.append(in.data() + i, j - i);
    } else {
      out += kReplacement;  // the offending byte (if any) is read again
    }
    // j is at least i + 1, so the loop moves on even after a failure. For E2 82 41, one trail is
    // accepted, 41 stops the sequence, one U+FFFD covers E2 82, and 41 is read next as "A".
    i = j;
  }
  return out;
}

// Reads two bytes at a time in the given order and holds a lead surrogate until the next unit
// shows whether it is paired. A byte order mark is not looked for here; decode_to_utf8 removes it
// first.
std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  std::optional<uint16_t> lead_surrogate;
  size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    const unsigned char b0 = static_cast<unsigned char>(in[i]);
    const unsigned char b1 = static_cast<unsigned char>(in[i + 1]);
    const uint16_t unit = big_endian ? static_cast<uint16_t>((b0 << 8) | b1) : static_cast<uint16_t>((b1 << 8) | b0);
    if (lead_surrogate) {
      const uint16_t lead = *lead_surrogate;
      // Cleared before the test, so an unpaired lead is reported once and the current unit may
      // itself become the new lead.
      lead_surrogate.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((static_cast<uint32_t>(lead) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out += kReplacement;  // the unpaired lead; this unit is taken on its own below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, unit);
    }
  }
  // A dangling byte or lead surrogate at the end is one error.
  if (i < in.size() || lead_surrogate) out += kReplacement;
  return out;
}

// Unmapped bytes need no branch: their table entry is already U+FFFD and is appended like any
// other code point.
std::string decode_single_byte(std::string_view in, const SingleByte& table) {
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  for (unsigned char b : in) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      append_utf8(out, table.high[b - 0x80]);
    }
  }
  return out;
}

// Maps 80..FF onto U+F780..U+F7FF, so the original byte can be recovered from the low eight bits
// of the character. Those characters take three bytes in UTF-8, hence the reserve of three times
// the input.
std::string decode_x_user_defined(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3);
  for (unsigned char b : in) append_utf8(out, b < 0x80 ? b : 0xF780u + (b - 0x80u));
  return out;
}

// ---- CJK multi-byte encodings ----------------------------------------------------------
//
// Each decoder reads lead and trail bytes as the web's decoders do and maps a complete
// sequence through its pointer into one of the web's indexes (generated into
// encoding_cjk_tables.inc). After a sequence that fails, an ASCII byte that ended it is read
// again on its own, so markup and line ends survive a broken character.

#include "encoding_cjk_tables.inc"

// The code point at `pointer` of an index that starts at pointer `first`; 0 for none.
template <typename T, size_t N>
uint32_t index_code_point(const T (&index)[N], uint32_t first, long pointer) {
  // Callers pass -1 when the bytes form no pointer. This test must come before the subtraction,
  // which is unsigned and would wrap to a huge position.
  if (pointer < static_cast<long>(first)) return 0;
  const size_t at = static_cast<size_t>(pointer) - first;
  return at < N ? index[at] : 0;
}

// These wrappers tie each index to its own starting pointer; the decoders treat a result of 0 as a
// failed sequence.
uint32_t jis0208(long pointer) { return index_code_point(kJis0208, kJis0208First, pointer); }
uint32_t jis0212(long pointer) { return index_code_point(kJis0212, kJis0212First, pointer); }
uint32_t euc_kr(long pointer) { return index_code_point(kEucKr, kEucKrFirst, pointer); }
uint32_t big5(long pointer) { return index_code_point(kBig5, kBig5First, pointer); }
uint32_t gb18030(long pointer) { return index_code_point(kGb18030, kGb18030First, pointer); }

// The code point of a four-byte gb18030 sequence by its pointer; 0 for a pointer without one.
uint32_t gb18030_four_byte(uint32_t pointer) {
  // Pointers between the two blocks have no character. The upper block starts at 189000 for
  // U+10000 and ends at 189000 + 0xFFFFF = 1237575 for U+10FFFF.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // A single exception that the ranges do not express, so it has to be tested before the search.
  if (pointer == 7457) return 0xE7C7;
  // The last range that starts at or below the pointer (the first starts at 0).
  const auto* range = std::upper_bound(std::begin(kGb18030Ranges), std::end(kGb18030Ranges), pointer,
                                       [](uint32_t p, const uint32_t(&r)[2]) { return p < r[0]; }) -
                      1;
  // Within a range, code points rise in step with pointers, so the distance from the range's start
  // is added to its first code point.
  return (*range)[1] + (pointer - (*range)[0]);
}

// Both ends are included.
bool in_range(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// One byte stands for ASCII or half-width katakana, and two bytes for an entry of the JIS X 0208
// index or a user-defined character. The loop's own ++i steps over the lead, so a branch that also
// consumes the trail adds one more.
std::string decode_shift_jis(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x80) {
      append_utf8(out, 0x80);
    } else if (in_range(b, 0xA1, 0xDF)) {
      // Half-width katakana in one byte: A1 gives U+FF61 and DF gives U+FF9F.
      append_utf8(out, 0xFF61 - 0xA1 + b);
    } else if (in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC)) {
      // A lead with nothing after it is one error, and there is no more input to read.
      if (i + 1 >= in.size()) {
        out += kReplacement;
        break;
      }
      const unsigned t = static_cast<unsigned char>(in[i + 1]);
      long pointer = -1;
      // Each lead has 188 trails, 40..7E and 80..FC; the offset changes from 0x40 to 0x41 to close
      // the gap at 7F. The lead offset likewise closes the gap between 9F and E0. For 82 A0 the
      // pointer is 1 * 188 + (0xA0 - 0x41) = 283. Any other trail leaves -1, which the index
      // lookup turns into 0.
      if (in_range(t, 0x40, 0x7E) || in_range(t, 0x80, 0xFC))
        pointer = static_cast<long>((b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + t - (t < 0x7F ? 0x40 : 0x41));
      uint32_t cp = 0;
      // These pointers belong to leads F0..F9, ten rows of 188, and map in order to U+E000..U+E757
      // without the index.
      if (pointer >= 8836 && pointer <= 10715) {
        cp = 0xE000 - 8836 + static_cast<uint32_t>(pointer);  // the user-defined area
      } else {
        cp = jis0208(pointer);
      }
      if (cp) {
        append_utf8(out, cp);
        ++i;
      } else {
        out += kReplacement;
        if (t >= 0x80) ++i;  // an ASCII trail byte is read again on its own
      }
    } else {
      // Left for this branch are A0 and FD..FF, which are neither characters nor leads.
      out += kReplacement;
    }
  }
  return out;
}

// Handles three forms after ASCII: 8E with a half-width katakana byte, 8F with two bytes for the
// JIS X 0212 index, and two bytes for the JIS X 0208 index.
std::string decode_euc_jp(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (b != 0x8E && b != 0x8F && !in_range(b, 0xA1, 0xFE)) {
      out += kReplacement;
      continue;
    }
    if (i + 1 >= n) {
      out += kReplacement;
      break;
    }
    unsigned t = static_cast<unsigned char>(in[i + 1]);
    if (b == 0x8E && in_range(t, 0xA1, 0xDF)) {
      append_utf8(out, 0xFF61 - 0xA1 + t);
      ++i;
      continue;
    }
    // From here lead and t are the two bytes that form the pointer and trail_at is the position of
    // t. For an 8F sequence all three move one byte along, so both indexes share the code below.
    unsigned lead = b;
    size_t trail_at = i + 1;
    bool jis0212_set = false;
    if (b == 0x8F && in_range(t, 0xA1, 0xFE)) {
      jis0212_set = true;
      lead = t;
      trail_at = i + 2;
      if (trail_at >= n) {
        out += kReplacement;
        break;
      }
      t = static_cast<unsigned char>(in[trail_at]);
    }
    uint32_t cp = 0;
    // An 8E or 8F whose next byte did not fit its form arrives here with lead unchanged; it fails
    // this range test and is reported as an error.
    if (in_range(lead, 0xA1, 0xFE) && in_range(t, 0xA1, 0xFE)) {
      // Rows hold 94 characters. A4 A2 gives 3 * 94 + 1 = 283, the same pointer Shift_JIS reaches
      // with 82 A0.
      const long pointer = static_cast<long>((lead - 0xA1) * 94 + t - 0xA1);
      cp = jis0212_set ? jis0212(pointer) : jis0208(pointer);
    }
    if (cp) {
      append_utf8(out, cp);
      i = trail_at;
    } else {
      out += kReplacement;
      // The loop adds one afterwards, so trail_at - 1 makes t the next byte read. In 8F A2 41 one
      // U+FFFD covers the first two bytes and "A" survives.
      i = t < 0x80 ? trail_at - 1 : trail_at;  // an ASCII byte is read again
    }
  }
  return out;
}

// Escape sequences switch the character set, so the decoder is a state machine. state is the
// current position, including partway through a character or an escape; output_state remembers the
// set chosen by the last complete escape, to return to when a later escape fails. lead holds
// either the first byte of a character or the second byte of an escape.
std::string decode_iso_2022_jp(std::string_view in) {
  enum class S { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  std::string out;
  S state = S::Ascii, output_state = S::Ascii;
  unsigned lead = 0;
  // True from a complete escape until something is decoded or an error is reported. A second
  // escape that finds it still true switched away from a set without using it, which counts as an
  // error.
  bool output_flag = false;
  const size_t n = in.size();
  // Runs one step past the last byte, so that an unfinished character or escape is reported before
  // the decoder returns.
  for (size_t i = 0; i <= n; ++i) {
    const bool eof = i == n;
    // The 0 at the end is only a filler, which is why the states test eof before they look at b.
    const unsigned b = eof ? 0 : static_cast<unsigned char>(in[i]);
    switch (state) {
      case S::Ascii:
      case S::Roman:
        if (eof) return out;
        if (b == 0x1B) {
          state = S::EscapeStart;
        } else if (b <= 0x7F && b != 0x0E && b != 0x0F) {
          output_flag = false;
          // The Roman set differs from ASCII in two places: 5C is the yen sign and 7E is the
          // overline.
          if (state == S::Roman && b == 0x5C) {
            append_utf8(out, 0xA5);
          } else if (state == S::Roman && b == 0x7E) {
            append_utf8(out, 0x203E);
          } else {
            out.push_back(static_cast<char>(b));
          }
        } else {
          output_flag = false;
          out += kReplacement;
        }
        break;
      case S::Katakana:
        if (eof) return out;
        if (b == 0x1B) {
          state = S::EscapeStart;
        } else {
          output_flag = false;
          // Seven-bit katakana: 21 gives U+FF61 and 5F gives U+FF9F.
          if (in_range(b, 0x21, 0x5F)) {
            append_utf8(out, 0xFF61 - 0x21 + b);
          } else {
            out += kReplacement;
          }
        }
        break;
      case S::LeadByte:
        if (eof) return out;
        if (b == 0x1B) {
          state = S::EscapeStart;
        } else if (in_range(b, 0x21, 0x7E)) {
          output_flag = false;
          lead = b;
          state = S::TrailByte;
        } else {
          output_flag = false;
          out += kReplacement;
        }
        break;
      case S::TrailByte:
        // An escape in the middle of a character costs that character one U+FFFD but still takes
        // effect.
        if (!eof && b == 0x1B) {
          state = S::EscapeStart;
          out += kReplacement;
        } else if (!eof && in_range(b, 0x21, 0x7E)) {
          state = S::LeadByte;
          // The same 94-wide rows as in EUC-JP, with bytes starting at 21: 24 22 gives 3 * 94 + 1
          // = 283.
          const uint32_t cp = jis0208(static_cast<long>((lead - 0x21) * 94 + b - 0x21));
          if (cp) {
            append_utf8(out, cp);
          } else {
            out += kReplacement;
          }
        } else {
          // The bad second byte is consumed along with its lead under one U+FFFD; unlike in the
          // other decoders, an ASCII byte is not read again here.
          state = S::LeadByte;
          out += kReplacement;
          if (eof) --i;  // the end is read again in the lead-byte state
        }
        break;
      case S::EscapeStart:
        // The second byte of an escape is kept in lead, because its meaning depends on the third.
        if (!eof && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = S::Escape;
        } else {
          output_flag = false;
          // A failed escape leaves the previously chosen set in force.
          state = output_state;
          out += kReplacement;
          // Cannot go below zero, since an ESC was read before this step, and cannot loop, since
          // the state has changed.
          --i;  // this byte (or the end) is read again
        }
        break;
      case S::Escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<S> next;
        if (!eof && l == 0x28 && b == 0x42) next = S::Ascii;
        if (!eof && l == 0x28 && b == 0x4A) next = S::Roman;
        if (!eof && l == 0x28 && b == 0x49) next = S::Katakana;
        if (!eof && l == 0x24 && (b == 0x40 || b == 0x42)) next = S::LeadByte;
        if (next) {
          state = output_state = *next;
          // The old flag is saved before it is set again. With ESC ( B directly followed by ESC $
          // B, the second finds it true and adds one U+FFFD, yet the switch still happens.
          const bool two_in_a_row = output_flag;
          output_flag = true;
          if (two_in_a_row) out += kReplacement;
        } else {
          output_flag = false;
          state = output_state;
          out += kReplacement;
          // i is two past the ESC, so this goes back to the ESC and the loop's ++i moves on to the
          // byte after it. In the ASCII state, ESC ( X becomes U+FFFD followed by "(X".
          i -= 2;  // the byte after ESC, and this one, are read again
        }
        break;
      }
    }
  }
  return out;
}

std::string decode_euc_kr(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in_range(b, 0x81, 0xFE)) {
      if (i + 1 >= in.size()) {
        out += kReplacement;
        break;
      }
      const unsigned t = static_cast<unsigned char>(in[i + 1]);
      // Each lead has 190 trails, 41..FE without a gap. B0 A1 gives 47 * 190 + 96 = 9026.
      const long pointer = in_range(t, 0x41, 0xFE) ? static_cast<long>((b - 0x81) * 190 + t - 0x41) : -1;
      const uint32_t cp = euc_kr(pointer);
      if (cp) {
        append_utf8(out, cp);
        ++i;
      } else {
        out += kReplacement;
        // A trail of 80 or above is dropped with its lead; an ASCII one stays for the next pass.
        if (t >= 0x80) ++i;
      }
    } else {
      out += kReplacement;
    }
  }
  return out;
}

std::string decode_big5(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in_range(b, 0x81, 0xFE)) {
      if (i + 1 >= in.size()) {
        out += kReplacement;
        break;
      }
      const unsigned t = static_cast<unsigned char>(in[i + 1]);
      long pointer = -1;
      // Each lead has 157 trails: 63 in 40..7E and 94 in A1..FE. Subtracting 0x62 makes A1 number
      // 63, directly after 7E at 62. A4 40 gives 35 * 157 + 0 = 5495.
      if (in_range(t, 0x40, 0x7E) || in_range(t, 0xA1, 0xFE))
        pointer = static_cast<long>((b - 0x81) * 157 + t - (t < 0x7F ? 0x40 : 0x62));
      // Four sequences stand for a letter and a combining mark.
      const char* pair = nullptr;
      // The index yields one code point per pointer, so these are written out as ready UTF-8. 88
      // 62 gives 7 * 157 + 34 = 1133, the first case.
      switch (pointer) {
        case 1133: pair = "\xC3\x8A\xCC\x84"; break;  // U+00CA U+0304
        case 1135: pair = "\xC3\x8A\xCC\x8C"; break;  // U+00CA U+030C
        case 1164: pair = "\xC3\xAA\xCC\x84"; break;  // U+00EA U+0304
        case 1166: pair = "\xC3\xAA\xCC\x8C"; break;  // U+00EA U+030C
        default: break;
      }
      const uint32_t cp = pair ? 0 : big5(pointer);
      if (pair || cp) {
        if (pair) {
          out += pair;
        } else {
          append_utf8(out, cp);
        }
        ++i;
      } else {
        out += kReplacement;
        if (t >= 0x80) ++i;
      }
    } else {
      out += kReplacement;
    }
  }
  return out;
}

// gb18030 and GBK decode alike: one byte, two bytes, or four bytes (first and third
// 0x81..0xFE, second and fourth 0x30..0x39).
std::string decode_gb18030(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const size_t n = in.size();
  // Gives -1 past the end, which lets the code below tell a cut-off sequence from a wrong byte.
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  for (size_t i = 0; i < n; ++i) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (b == 0x80) {
      // A lone 80 is the euro sign.
      append_utf8(out, 0x20AC);
      continue;
    }
    if (b == 0xFF) {
      out += kReplacement;
      continue;
    }
    const int second = at(i + 1);
    // A sequence cut off by the end of the input is one error for all the bytes that remain, here
    // and in the two similar tests below.
    if (second < 0) {
      out += kReplacement;
      break;
    }
    // Digits mark the four-byte form; two-byte trails start at 40, so the second byte alone
    // decides.
    if (in_range(second, 0x30, 0x39)) {
      const int third = at(i + 2);
      if (third < 0) {
        out += kReplacement;
        break;
      }
      if (!in_range(third, 0x81, 0xFE)) {
        out += kReplacement;  // the second byte is read again
        // Only the lead is given up: 81 30 41 becomes U+FFFD followed by "0A".
        continue;
      }
      const int fourth = at(i + 3);
      if (fourth < 0) {
        out += kReplacement;
        break;
      }
      if (!in_range(fourth, 0x30, 0x39)) {
        out += kReplacement;  // the second byte onwards is read again
        continue;
      }
      // Counts the four bytes as digits of mixed size: 10 * 126 * 10 = 12600 pointers per first
      // byte, 1260 per second and 10 per third. 90 30 81 30 gives 15 * 12600 = 189000, which is
      // U+10000.
      const uint32_t pointer = (b - 0x81) * 12600 + static_cast<uint32_t>(second - 0x30) * 1260 +
                               static_cast<uint32_t>(third - 0x81) * 10 + static_cast<uint32_t>(fourth - 0x30);
      const uint32_t cp = gb18030_four_byte(pointer);
      if (cp) {
        append_utf8(out, cp);
      } else {
        out += kReplacement;
      }
      // All four bytes are consumed even when the pointer has no character, because their form was
      // correct.
      i += 3;
      continue;
    }
    long pointer = -1;
    // Each lead has 190 trails, with 7F left out as in Shift_JIS. D2 BB gives 81 * 190 + 122 =
    // 15512.
    if (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFE))
      pointer = static_cast<long>((b - 0x81) * 190 + second - (second < 0x7F ? 0x40 : 0x41));
    const uint32_t cp = gb18030(pointer);
    if (cp) {
      append_utf8(out, cp);
      ++i;
    } else {
      out += kReplacement;
      if (second >= 0x80) ++i;
    }
  }
  return out;
}

// Label trimming also accepts a form feed, which the HTTP whitespace below does not; the two sets
// are not interchangeable.
bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a NUL character has to be refused
  // separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_token_char(c)) return false;
  return true;
}

// Unlike is_token, this accepts empty text, along with spaces and bytes from 80 up.
bool is_quoted_string_token_text(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80)) return false;
  return true;
}

// The "charset" parameter of a MIME type, parsed as the MIME Sniffing Standard does it.
// Nothing when the text is no MIME type or has no such parameter.
std::optional<std::string> mime_charset(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  size_t pos = s.find('/');
  // A type that is missing or is no token makes the whole text invalid, and its parameters are not
  // looked at.
  if (pos == std::string_view::npos || !is_token(s.substr(0, pos))) return std::nullopt;
  ++pos;
  size_t semi = s.find(';', pos);
  std::string_view subtype = s.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
  while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
  if (!is_token(subtype)) return std::nullopt;
  pos = semi == std::string_view::npos ? s.size() : semi;

  std::optional<std::string> charset;
  // Each pass starts with pos on a ';', so the branches that skip a parameter must leave pos on
  // the next ';' or at the end.
  while (pos < s.size()) {
    ++pos;  // the ';'
    while (pos < s.size() && is_http_whitespace(s[pos])) ++pos;
    size_t name_end = pos;
    while (name_end < s.size() && s[name_end] != ';' && s[name_end] != '=') ++name_end;
    // The name is lowered but not trimmed at its end, so "charset =utf-8" has the name "charset "
    // and does not count.
    const std::string name = ascii_lower(s.substr(pos, name_end - pos));
    pos = name_end;
    if (pos < s.size()) {
      // A parameter without '=' is skipped, and its ';' opens the next pass.
      if (s[pos] == ';') continue;
      ++pos;  // the '='
    }
    if (pos >= s.size()) break;
    std::string value;
    if (s[pos] == '"') {
      ++pos;
      // Collects the text up to the closing quote. A backslash takes the next character literally,
      // so "a\"b" yields a"b, and a ';' inside the quotes is plain text. Without a closing quote
      // the value runs to the end of the input; what follows a closing quote is ignored up to the
      // next ';'.
      while (true) {
        while (pos < s.size() && s[pos] != '"' && s[pos] != '\\') value.push_back(s[pos++]);
        if (pos >= s.size()) break;
        const char quote_or_backslash = s[pos++];
        if (quote_or_backslash == '\\') {
          if (pos >= s.size()) {
            // A backslash as the very last character has nothing to escape and is kept.
            value.push_back('\\');
            break;
          }
          value.push_back(s[pos++]);
        } else {
          break;
        }
      }
      while (pos < s.size() && s[pos] != ';') ++pos;
    } else {
      size_t end = pos;
      while (end < s.size() && s[end] != ';') ++end;
      std::string_view v = s.substr(pos, end - pos);
      pos = end;
      while (!v.empty() && is_http_whitespace(v.back())) v.remove_suffix(1);
      // An empty unquoted value drops the parameter, so a later charset can still be used.
      if (v.empty()) continue;
      value = std::string(v);
    }
    // The first occurrence of a parameter wins.
    if (name == "charset" && !charset && is_token(name) && is_quoted_string_token_text(value)) charset = value;
  }
  return charset;
}

}  // namespace

// Trims the label, lowers it and looks for an exact match, so " Latin1 " gives "windows-1252". An
// unknown label gives nothing and leaves the fallback to the caller.
std::optional<std::string> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  const auto& map = label_map();
  auto it = map.find(ascii_lower(label));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Goes straight to the decoder, so a leading byte order mark stays in the text as U+FEFF, whereas
// decode_to_utf8 removes it.
std::string utf8_decode_lossy(std::string_view bytes) { return decode_utf8(bytes); }

// Settles on one encoding name, then hands the bytes to its decoder. An unknown label falls back
// to UTF-8, and bad input turns into U+FFFD rather than an error.
std::string decode_to_utf8(std::string_view bytes, std::string_view label_or_empty) {
  std::string name = encoding_for_label(label_or_empty).value_or("UTF-8");
  // A byte order mark overrides the label, even a valid one, and is cut off so that it does not
  // appear in the result.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    name = "UTF-8";
    bytes.remove_prefix(3);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    name = "UTF-16BE";
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    name = "UTF-16LE";
    bytes.remove_prefix(2);
  }
  if (name == "UTF-8") return decode_utf8(bytes);
  if (name == "UTF-16LE") return decode_utf16(bytes, false);
  if (name == "UTF-16BE") return decode_utf16(bytes, true);
  if (name == "x-user-defined") return decode_x_user_defined(bytes);
  // These encodings are deliberately not decoded: a body of any length becomes a single U+FFFD,
  // and an empty one stays empty.
  if (name == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  // ISO-8859-8-I decodes exactly like ISO-8859-8 (it differs only in display direction).
  const std::string_view table_name = name == "ISO-8859-8-I" ? std::string_view("ISO-8859-8") : name;
  for (const auto& t : kSingleByte)
    if (table_name == t.name) return decode_single_byte(bytes, t);
  if (name == "GBK" || name == "gb18030") return decode_gb18030(bytes);
  if (name == "Big5") return decode_big5(bytes);
  if (name == "EUC-JP") return decode_euc_jp(bytes);
  if (name == "ISO-2022-JP") return decode_iso_2022_jp(bytes);
  if (name == "Shift_JIS") return decode_shift_jis(bytes);
  if (name == "EUC-KR") return decode_euc_kr(bytes);
  return decode_utf8(bytes);  // not reached: every name of the table is handled above
}

// Stricter than the parser it calls: one control character other than tab, or one byte above 7E,
// anywhere in the value means no charset at all. That includes a trailing line break, which
// mime_charset alone would trim.
std::optional<std::string> charset_from_content_type(std::string_view content_type) {
  for (unsigned char c : content_type)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  return mime_charset(content_type);
}

// A missing header, an unusable one and one without a charset all lead to UTF-8. With "text/html;
// charset=ISO-8859-1" the label selects windows-1252, so byte 93 becomes U+201C. A byte order mark
// in the body still outranks the header.
std::string decode_body_for_content_type(std::string_view body, std::optional<std::string_view> content_type) {
  std::optional<std::string> label;
  if (content_type) label = charset_from_content_type(*content_type);
  return decode_to_utf8(body, label ? *label : std::string("utf-8"));
}

}  // namespace vhx
