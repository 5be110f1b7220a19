#include "json_reader.hpp"

#include "text.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace vhx {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// A mark in the high bit of each byte of `w` that is zero. A byte above a marked one may be
// marked falsely (the subtraction borrows), never one below: the lowest mark is a true one.
constexpr uint64_t zero_bytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// Likewise for the bytes below 0x20, the control characters a string may not hold.
constexpr uint64_t control_bytes(uint64_t w) { return (w - kOnes * 0x20) & ~w & kHighs; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  Reader(std::string_view text, size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool document(Json& out) {
    // the library skips a byte order mark before anything else, whitespace included
    if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) {
      if (end_ - p_ < 3 || std::memcmp(p_, "\xEF\xBB\xBF", 3) != 0) return false;
      p_ += 3;
    }
    skip_whitespace();
    if (!value(out, 0)) return false;
    skip_whitespace();
    // The library takes a NUL byte where a token would start for the end of the text (as in a C
    // string), so what follows one after the value is not read.
    return p_ == end_ || *p_ == '\0';
  }

  bool too_deep = false;

 private:
  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool value(Json& out, size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return literal<4>("true", out, true);
      case 'f': return literal<5>("false", out, false);
      case 'n': return literal<4>("null", out, nullptr);
      default: return number(out);
    }
  }

  template <size_t N, typename T>
  bool literal(const char* word, Json& out, T v) {
    if (size_t(end_ - p_) < N || std::memcmp(p_, word, N) != 0) return false;
    p_ += N;
    out = v;
    return true;
  }

  bool object(Json& out, size_t depth) {
    ++p_;
    if (depth > max_depth_) {
      too_deep = true;
      return false;
    }
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_whitespace();
    if (take('}')) return true;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_whitespace();
      if (!take(':')) return false;
      skip_whitespace();
      // a repeated key takes the later value, as in the library; keys that come in order (as the
      // library writes them) go in at the end without a search
      if (!value(members.try_emplace(members.end(), std::move(key))->second, depth)) return false;
      skip_whitespace();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_whitespace();
    }
  }

  bool array(Json& out, size_t depth) {
    ++p_;
    if (depth > max_depth_) {
      too_deep = true;
      return false;
    }
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_whitespace();
    if (take(']')) return true;
    for (;;) {
      if (!value(items.emplace_back(), depth)) return false;
      skip_whitespace();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_whitespace();
    }
  }

  // Past the opening quote: runs of plain characters are found eight bytes at a time, checked
  // as UTF-8 only when they hold a byte above ASCII, and appended whole.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      const bool beyond_ascii = find_special();
      if (beyond_ascii && !is_valid_utf8(std::string_view(run, size_t(p_ - run)))) return false;
      out.append(run, p_);
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || !escape(out)) return false;  // else a control character
    }
  }

  // Moves to the next quote, backslash or control character (or the end); answers whether the
  // bytes passed over may hold one above ASCII.
  bool find_special() {
    uint64_t seen = 0;
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      seen |= w;
      const uint64_t marks = zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) | control_bytes(w);
      if (marks) {
        if constexpr (std::endian::native == std::endian::little) p_ += std::countr_zero(marks) / 8;
        else p_ += std::countl_zero(marks) / 8;
        return (seen & kHighs) != 0;
      }
      p_ += 8;
    }
    bool high = (seen & kHighs) != 0;
    for (; p_ != end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      high |= c >= 0x80;
    }
    return high;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    int cp = hex4();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // a high surrogate must be followed at once by an escaped low one
      if (!take('\\') || !take('u')) return false;
      const int low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
      return false;
    }
    append_utf8(out, uint32_t(cp));
    return true;
  }

  // Four hexadecimal digits, or -1.
  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return -1;
      v = v * 16 + d;
    }
    return v;
  }

  bool digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  bool number(Json& out) {
    const char* start = p_;
    const bool negative = take('-');
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    const char* int_end = p_;
    const char* frac_end = p_;
    bool integral = true;
    if (take('.')) {
      if (!digits()) return false;
      frac_end = p_;
      integral = false;
    }
    const char* mantissa_end = p_;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
      integral = false;
    }
    // an integer that fits 64 bits stays one (unsigned unless negative); any other is a double
    if (integral) {
      if (negative) {
        int64_t v;
        if (auto r = std::from_chars(start, p_, v); r.ec == std::errc{} && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        uint64_t v;
        if (auto r = std::from_chars(start, p_, v); r.ec == std::errc{} && r.ptr == p_) {
          out = v;
          return true;
        }
      }
    }
    double d;
    auto r = std::from_chars(start, p_, d);
    if (r.ptr != p_) return false;
    if (r.ec == std::errc::result_out_of_range) {
      // beyond a double's range: the library refuses what overflows and reads what underflows
      // as zero of the number's sign
      if (overflows(negative ? start + 1 : start, int_end, frac_end, mantissa_end, p_)) return false;
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc{}) {
      return false;
    }
    out = d;
    return true;
  }

  // Whether a number that does not fit a double is too large (else too small), from the
  // decimal exponent of its first significant digit.
  static bool overflows(const char* digits_start, const char* int_end, const char* frac_end, const char* mantissa_end,
                        const char* number_end) {
    int64_t exponent = 0;
    if (mantissa_end != number_end) {
      const char* e = mantissa_end + 1;
      const bool minus = *e == '-';
      if (*e == '+' || *e == '-') ++e;
      for (; e != number_end; ++e)
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*e - '0');
      if (minus) exponent = -exponent;
    }
    const char* first = digits_start;
    while (first != int_end && *first == '0') ++first;
    if (first != int_end) return exponent + (int_end - first) - 1 > 0;
    if (frac_end == int_end) return false;  // no digit but zeros: the number is zero
    const char* frac = int_end + 1;         // past the point
    first = frac;
    while (first != frac_end && *first == '0') ++first;
    return exponent - (first - frac) - 1 > 0;
  }

  const char* p_;
  const char* end_;
  size_t max_depth_;
};

}  // namespace

std::optional<Json> read_json(std::string_view text, size_t max_depth, bool* too_deep) {
  Reader reader(text, max_depth);
  Json value;
  const bool read = reader.document(value);
  if (too_deep) *too_deep = reader.too_deep;
  if (!read) return std::nullopt;
  return value;
}

}  // namespace vhx
