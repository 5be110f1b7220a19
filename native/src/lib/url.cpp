// WHATWG URL parsing and serialisation: the basic URL parser (without state override), the
// host parser with its IPv4/IPv6/opaque forms, and the serialisers.
#include "url.hpp"

#include "encoding.hpp"
#include "text.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

namespace vhx {
namespace {

// Lies outside the byte values 0 to 255, so the end of input cannot be confused with a byte, and
// the character tests below answer false for it.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires is_hex(c); any other character would give a meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ---- percent-encode sets -------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// True when c has to be written as %XX. The sets differ only in printable ASCII; control bytes,
// DEL and bytes of UTF-8 sequences are in all of them. '%' is in none, so an escape already
// present in the input passes through instead of being encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}' ||
             c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// The input is valid UTF-8 by the time it is encoded, so encoding byte by byte is the same as
// encoding each code point's UTF-8 bytes.
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static const char* kHex = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

std::string encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) append_encoded(out, c, set);
  return out;
}

// A '%' without two hex digits after it stays as it is: "%4" and "%zz" come out unchanged, "%41"
// becomes "A". The result can be any bytes, including ill-formed UTF-8, which is why parse_host
// decodes it once more.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// ---- hosts ---------------------------------------------------------------------------

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Checked after percent-decoding, so a '%' found here was itself escaped or stood alone: "%2541"
// decodes to "%41" and is refused rather than decoded a second time.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Parses one IPv4 part: decimal, "0x" hexadecimal or leading-zero octal. Values beyond 32 bits
// are clamped (they fail later either way).
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // Only "0x" gets here with nothing left, and it counts as zero. A lone "0" is read as decimal,
  // since the octal form needs at least two characters.
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char ch : s) {
    int d;
    if (radix == 16) {
      if (!is_hex(ch)) return std::nullopt;
      d = hex_value(ch);
    } else {
      if (!is_digit(ch)) return std::nullopt;
      d = ch - '0';
      if (d >= radix) return std::nullopt;
    }
    // v is at most 2^32 before this step because of the clamp below, so multiplying by 16 cannot
    // overflow 64 bits however long the input is.
    v = v * radix + d;
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturate: anything this large is refused
  }
  return v;
}

// Returns at least one part, even for an empty string, so callers may use back() without a check.
// A trailing dot gives an empty last part: "a.b." becomes "a", "b", "". The parts are views into s
// and live only as long as its storage.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host has to be an IPv4 address, looking at the last label and ignoring one
// trailing dot. The separate all-digits test is needed for labels such as "09": parse_ipv4_number
// refuses it as octal, yet the host must then fail as an address and not pass as a domain name.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char ch : last) all_digits = all_digits && is_digit(ch);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is allowed, as in ends_in_a_number. Any other empty part makes
  // parse_ipv4_number fail.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes that the earlier ones leave. "127.1" has two numbers, so
  // the limit is 1 << 24, and the result is (127 << 24) + 1, which is 127.0.0.1. A single number
  // may use all 32 bits.
  const uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t v = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(v);
}

// Takes the address without its brackets. piece is the next of the eight slots to fill; compress
// is the slot index right after "::", or -1 while none has been seen. Slots are filled from the
// left, and the part behind "::" is moved to the right end only once the whole input has been
// read.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : kEof; };
  if (at(p) == ':') {
    // A colon at the start is valid only as the first half of "::". Slot 0 then stays zero and
    // filling goes on at slot 1.
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // The colon that ends a group is consumed further down, so a colon met here is the second one
    // of "::". A second "::" is refused because the lengths of the two gaps would be ambiguous.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    int value = 0, length = 0;
    // Stops after four digits, so value fits 16 bits. A fifth digit is neither ':' nor '.' nor the
    // end, and is refused below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal but belong to a decimal part, so reading goes back to
      // their start. The embedded IPv4 address takes two slots, hence the limit of 6 on piece.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          // -1 means that no digit has been read yet, which keeps it apart from a part that is 0.
          // A digit after a leading 0 is refused, so "0" is valid and "01" is not.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one slot: 192.168 gives 192 * 256 + 168 = 0xC0A8. piece moves on
        // after the second and the fourth part, so the break below leaves it correct without the
        // common step at the end of the loop.
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused: "1:" fails here, while "1::" goes on because another
      // colon follows.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    a[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the slots filled after "::" to the end and leaves zeros in the gap. For "::1", compress
  // is 1 and piece is 2, so there is one swap: a[1] changes places with a[7], giving seven zeros
  // and a 1. Without "::" all eight slots must have been filled.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return a;
}

// A parsed host. text is the serialised form that ends up in the URL, with brackets for IPv6; ipv4
// and ipv6 carry an address only when kind says so. An Empty host is still a host, whereas None
// stands for a URL without one.
struct Host {
  HostKind kind = HostKind::None;
  std::string text;
  uint32_t ipv4 = 0;
  std::array<uint16_t, 8> ipv6{};
};

// Hosts of non-special schemes are neither decoded nor lower-cased: "Foo%41" keeps its spelling.
// '%' is accepted here, unlike in a domain, and an empty host is valid.
std::optional<Host> parse_opaque_host(std::string_view in) {
  for (unsigned char c : in)
    if (is_forbidden_host_char(c)) return std::nullopt;
  Host h;
  h.kind = in.empty() ? HostKind::Empty : HostKind::Opaque;
  h.text = encode(in, EncodeSet::C0Control);
  return h;
}

// Order matters for domains: percent-decoding first, then the conversion to ASCII, and only then
// the check for forbidden characters, so that characters brought in by either step are caught too.
// The test for a number also sees the converted form: "0X7F.1" becomes "0x7f.1" and then
// 127.0.0.1.
std::optional<Host> parse_host(std::string_view in, bool not_special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return std::nullopt;
    auto a = parse_ipv6(in.substr(1, in.size() - 2));
    if (!a) return std::nullopt;
    Host h;
    h.kind = HostKind::Ipv6;
    h.ipv6 = *a;
    h.text = serialize_ipv6(*a);
    return h;
  }
  if (not_special) return parse_opaque_host(in);
  std::string domain = utf8_decode_lossy(percent_decode(in));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii)
    if (is_forbidden_domain_char(c)) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    Host h;
    h.kind = HostKind::Ipv4;
    h.ipv4 = *v4;
    h.text = serialize_ipv4(*v4);
    return h;
  }
  Host h;
  h.kind = HostKind::Domain;
  h.text = std::move(*ascii);
  return h;
}

// ---- the parser ----------------------------------------------------------------------

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool scheme_is_special(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// The pair must be followed by the end, a slash, a backslash, '?' or '#': "C|/x" starts with a
// drive letter, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Segments keep their escapes, so the escaped spellings of the dot have to be recognised here as
// well, in either case of the 'e'.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// The parser's working form of a URL. The path is a list of segments so that ".." can remove the
// last one; when opaque is set, opaque_path is used instead of the list. An absent query or
// fragment differs from an empty one: href writes '?' or '#' for the latter.
struct Record {
  std::string scheme, username, password;
  std::optional<Host> host;
  std::optional<uint16_t> port;
  bool opaque = false;
  std::vector<std::string> path;
  std::string opaque_path;
  std::optional<std::string> query, fragment;

  bool special() const { return scheme_is_special(scheme); }
  void shorten() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

// The reverse of url_of, used to split a base URL. It relies on a path that is not opaque starting
// with '/', as url_of writes it, and skips that first character.
Record record_of(const Url& u) {
  Record r;
  r.scheme = u.scheme;
  r.username = u.username;
  r.password = u.password;
  if (u.host_kind != HostKind::None) {
    Host h;
    h.kind = u.host_kind;
    h.text = u.host;
    h.ipv4 = u.ipv4;
    h.ipv6 = u.ipv6;
    r.host = h;
  }
  r.port = u.port;
  r.opaque = u.opaque_path;
  if (u.opaque_path) {
    r.opaque_path = u.path;
  } else if (!u.path.empty()) {
    // "/a/b" -> {"a", "b"}; "/" -> {""}. Segments never hold a literal '/'.
    size_t start = 1;
    while (true) {
      size_t slash = u.path.find('/', start);
      if (slash == std::string::npos) {
        r.path.push_back(u.path.substr(start));
        break;
      }
      r.path.push_back(u.path.substr(start, slash - start));
      start = slash + 1;
    }
  }
  r.query = u.query;
  r.fragment = u.fragment;
  return r;
}

// Writes a slash before each segment: {"a", ""} becomes "/a/", {""} becomes "/" and an empty list
// gives an empty path. Strings are moved out, so the record must not be used afterwards.
Url url_of(Record&& r) {
  Url u;
  u.scheme = std::move(r.scheme);
  u.username = std::move(r.username);
  u.password = std::move(r.password);
  if (r.host) {
    u.host_kind = r.host->kind;
    u.host = std::move(r.host->text);
    u.ipv4 = r.host->ipv4;
    u.ipv6 = r.host->ipv6;
  }
  u.port = r.port;
  u.opaque_path = r.opaque;
  if (r.opaque) {
    u.path = std::move(r.opaque_path);
  } else {
    for (auto& seg : r.path) {
      u.path.push_back('/');
      u.path += seg;
    }
  }
  u.query = std::move(r.query);
  u.fragment = std::move(r.fragment);
  return u;
}

// The states of run_parser. Most look at one byte and either consume it or step back so that the
// next state sees it again.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

std::string_view trim_c0_and_space(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// Walks the input byte by byte through the states, gathering text in buffer and results in url.
// Returns nothing as soon as the input cannot be a URL; without a base, input that has no scheme
// is refused. A base is only read, after being split into a record.
std::optional<Url> run_parser(std::string_view raw, const Url* base_url) {
  std::string input;
  {
    std::string_view t = trim_c0_and_space(raw);
    input.reserve(t.size());
    // Tabs and line breaks are dropped anywhere in the input, even inside the scheme or host. This
    // happens before the states run, so none of them has to expect these bytes.
    for (char ch : t)
      if (ch != '\t' && ch != '\n' && ch != '\r') input.push_back(ch);
    input = utf8_decode_lossy(input);
  }
  std::optional<Record> base_rec;
  if (base_url) base_rec = record_of(*base_url);
  const Record* base = base_rec ? &*base_rec : nullptr;

  Record url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const long n = static_cast<long>(input.size());
  auto at = [&](long i) -> int { return (i >= 0 && i < n) ? static_cast<unsigned char>(input[i]) : kEof; };
  auto remaining = [&](long p) -> std::string_view {
    return p + 1 < n ? std::string_view(input).substr(p + 1) : std::string_view();
  };

  // p also takes the value n, where c is kEof, so the current state can finish its work. A state
  // that does --p there brings p to n - 1, the exit test at the bottom fails, and the next state
  // sees kEof in turn. In general --p cancels the ++p of the loop and hands the same byte on.
  for (long p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special() && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (!remaining(p).empty() && remaining(p)[0] == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // What looked like a scheme was not followed by ':', as in "foo/bar", so reading starts
          // again at the first byte; the loop turns -1 into 0.
          p = -1;
        }
        break;

      case State::NoScheme:
        // An opaque base has no segments to resolve against, so it can only take a new fragment;
        // its path and query are then copied unchanged.
        if (!base || (base->opaque && c != '#')) return std::nullopt;
        if (base->opaque && c == '#') {
          url.scheme = base->scheme;
          url.opaque = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // Set before the tests below, because url.special() reads the scheme and decides whether a
        // backslash counts as a slash.
        url.scheme = base->scheme;
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (url.special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          // Starts from the whole base and removes what the input replaces. Against "/a/b?q",
          // empty input keeps "/a/b?q", "#f" gives "/a/b?q#f", "?x" gives "/a/b?x", and "c" drops
          // the query and the last segment to give "/a/c".
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            url.shorten();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the credentials once another follows, so it is
          // put back in escaped form. For "u@v@h" the user name becomes "u%40v" and the host is
          // "h". '%' is not encoded again by append_encoded.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // Only the first ':' separates user name and password; later ones are part of the
            // password and are encoded. The flag outlives this loop because a further '@' may
            // bring more of the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<long>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        // Inside brackets a colon belongs to the IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto h = parse_host(buffer, !url.special());
          if (!h) return std::nullopt;
          url.host = std::move(*h);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto h = parse_host(buffer, !url.special());
          if (!h) return std::nullopt;
          url.host = std::move(*h);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Checked after each digit, so port is at most 65535 before the next multiplication
              // and cannot overflow, however many digits follow.
              if (port > 65535) return std::nullopt;
            }
            auto def = default_port(url.scheme);
            if (def && *def == port) {
              url.port.reset();
            } else {
              url.port = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        url.host = Host{HostKind::Empty, "", 0, {}};
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::string_view(input).substr(p))) {
              url.shorten();
            } else {
              url.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(p < n ? std::string_view(input).substr(p) : std::string_view()) &&
                !base->path.empty() && is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = Host{HostKind::Empty, "", 0, {}};
            state = State::PathStart;
          } else {
            auto h = parse_host(buffer, !url.special());
            if (!h) return std::nullopt;
            if (h->kind == HostKind::Domain && h->text == "localhost") *h = Host{HostKind::Empty, "", 0, {}};
            url.host = std::move(*h);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special() && c == '\\');
          // A dot segment at the very end leaves an empty segment, so the result ends in a slash:
          // "/a/b/.." becomes "/a/". With a slash behind it nothing is added, because the next
          // segment follows: "/a/../c" becomes "/c".
          if (is_double_dot(buffer)) {
            url.shorten();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file path can be a drive; "C|" is then stored as "C:",
            // the form that shorten and the file states look for in a base.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          }
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // buffer holds the segment already encoded, while '%' passes through, so the dot tests
          // above also see "%2e" as it was typed.
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Opaque paths are not split, dots have no meaning in them, and only control characters,
          // DEL and non-ASCII bytes are encoded.
          append_encoded(url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        // The query is encoded as a whole when it ends; for special schemes the apostrophe is
        // encoded too. Each switch to this state sets url.query first, which the dereference below
        // depends on.
        if (c == '#' || c == kEof) {
          *url.query += encode(buffer, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Fragment:
        // As with the query, each switch to this state has already given url.fragment a value.
        // Nothing ends a fragment but the end of input, so a further '#' is kept.
        if (c != kEof) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    if (p >= n) break;
  }
  return url_of(std::move(url));
}

// RFC 5893's six conditions for one label (UTF-8), as applied to each label of a domain
// name that contains right-to-left text.
bool label_satisfies_bidi_rule(std::string_view label) {
  std::vector<UCharDirection> dirs;
  for (int32_t i = 0; i < static_cast<int32_t>(label.size());) {
    UChar32 cp;
    U8_NEXT(label.data(), i, static_cast<int32_t>(label.size()), cp);
    // U8_NEXT moves i past the character and gives a negative value for ill-formed UTF-8.
    if (cp < 0) return false;
    dirs.push_back(u_charDirection(cp));
  }
  // An empty label, such as the one behind a trailing dot, has nothing to violate.
  if (dirs.empty()) return true;
  const UCharDirection first = dirs.front();
  // The first character sets the direction of the label; one that is neither a left-to-right nor a
  // right-to-left letter, such as a digit, is refused.
  const bool rtl = first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC;
  if (!rtl && first != U_LEFT_TO_RIGHT) return false;
  bool has_en = false, has_an = false;
  for (auto d : dirs) {
    has_en = has_en || d == U_EUROPEAN_NUMBER;
    has_an = has_an || d == U_ARABIC_NUMBER;
    const bool common = d == U_EUROPEAN_NUMBER || d == U_EUROPEAN_NUMBER_SEPARATOR || d == U_COMMON_NUMBER_SEPARATOR ||
                        d == U_EUROPEAN_NUMBER_TERMINATOR || d == U_OTHER_NEUTRAL || d == U_BOUNDARY_NEUTRAL ||
                        d == U_DIR_NON_SPACING_MARK;
    if (rtl) {
      if (!(common || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER)) return false;
    } else if (!(common || d == U_LEFT_TO_RIGHT)) {
      return false;
    }
  }
  // Combining marks at the end are skipped, because the rule for the last character applies to
  // what stands before them.
  size_t end = dirs.size();
  while (end > 0 && dirs[end - 1] == U_DIR_NON_SPACING_MARK) --end;
  if (end == 0) return false;
  const UCharDirection last = dirs[end - 1];
  if (rtl) {
    if (!(last == U_RIGHT_TO_LEFT || last == U_RIGHT_TO_LEFT_ARABIC || last == U_EUROPEAN_NUMBER ||
          last == U_ARABIC_NUMBER))
      return false;
    // A right-to-left label may use European or Arabic digits, but not both.
    if (has_en && has_an) return false;
  } else if (!(last == U_LEFT_TO_RIGHT || last == U_EUROPEAN_NUMBER)) {
    return false;
  }
  return true;
}

// ICU holds every label of a right-to-left domain name to the bidi rule, ASCII labels
// included ("1.xn--mhb" fails there); browsers exempt all-ASCII labels and hold only the
// others to it.
bool bidi_rule_holds_with_ascii_labels_exempt(const UIDNA* idna, const std::string& ascii) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // The labels are turned back to Unicode first, since in their "xn--" form all of them would look
  // like ASCII and be exempt.
  std::string uni(ascii.size() * 4 + 64, '\0');
  int32_t len = uidna_nameToUnicodeUTF8(idna, ascii.data(), static_cast<int32_t>(ascii.size()), uni.data(),
                                        static_cast<int32_t>(uni.size()), &info, &status);
  // A result too long for the buffer counts as a failure too, so the name stays refused.
  // info.errors is not read, because the caller asks only when the bidi rule is the one objection
  // left.
  if (U_FAILURE(status)) return false;
  uni.resize(static_cast<size_t>(len));
  for (auto label : split_dots(uni)) {
    bool all_ascii = true;
    for (unsigned char c : label) all_ascii = all_ascii && c < 0x80;
    if (!all_ascii && !label_satisfies_bidi_rule(label)) return false;
  }
  return true;
}

}  // namespace

bool Url::is_special() const { return scheme_is_special(scheme); }

std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (host_kind != HostKind::None) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  }
  // Without a host, a path starting with "//" would be read back as a host. The "/." in front
  // prevents that and disappears when parsed: "foo:/.//x" is stored with the path "//x" and
  // written as "foo:/.//x" again.
  if (host_kind == HostKind::None && !opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  // A blob URL takes its origin from the URL held in its path, if that parses as http or https.
  // Other schemes without an origin of their own give the text "null", so two such results being
  // equal does not mean the same origin.
  if (scheme == "blob") {
    auto inner = parse_url(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme == "file") return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// Empty when the URL has no host. IPv6 text already includes its brackets, so the port can simply
// be appended.
std::string Url::host_and_port() const {
  if (host_kind == HostKind::None) return {};
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

std::optional<Url> parse_url(std::string_view input, const Url* base) { return run_parser(input, base); }

std::string serialize_ipv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // best_len starts at 1, so a single zero piece is not shortened, and the strict comparison
    // keeps the first of two equally long runs.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char* kHex = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The piece before the run has already written one ':', so one more completes "::"; at index
      // 0 both are needed. {1,0,0,0,0,0,0,2} gives "1:", then ":", then "2", which is "[1::2]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[5];
    int len = 0;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (a[i] >> shift) & 0xF;
      // Leading zeros are left out, but the last digit is written in any case, so a zero piece
      // outside the shortened run appears as "0".
      if (d || started || shift == 0) {
        buf[len++] = kHex[d];
        started = true;
      }
    }
    out.append(buf, len);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Returns the lower-case ASCII form of a domain, or nothing if it is not valid. Names with
// non-ASCII characters or an "xn--" label go through ICU, the latter because their encoded content
// has to be checked as well. Forbidden ASCII characters are left for parse_host to refuse.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // An ASCII name without any "xn--" label only needs lower-casing.
  bool fast = true;
  for (unsigned char c : domain) fast = fast && c < 0x80;
  if (fast) {
    for (auto label : split_dots(domain)) {
      if (ascii_istarts_with(label, "xn--")) {
        fast = false;
        break;
      }
    }
  }
  std::string result;
  if (fast) {
    result.reserve(domain.size());
    for (char ch : domain) result.push_back(ascii_lower(ch));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t options =
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    // One instance for the life of the program; uidna_nameToASCII_UTF8 is safe to call from
    // several threads on a shared instance.
    static UIDNA* idna = uidna_openUTS46(options, &status);
    // The instance is opened once, so if that failed, later calls end here too.
    if (!idna) return std::nullopt;
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string out(domain.size() * 4 + 64, '\0');
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &info, &status);
    // On overflow len is the size needed, so the second call has enough room. info is reset so
    // that it describes only that call.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      out.assign(static_cast<size_t>(len) + 1, '\0');
      len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Hyphen placement and DNS length limits are not checked (CheckHyphens and
    // VerifyDnsLength are off).
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // status tells whether the call worked, info.errors what is wrong with the name itself, so
    // both have to be looked at.
    uint32_t errors = info.errors & ~ignored;
    // Cuts off the padding before the name is examined or returned.
    out.resize(static_cast<size_t>(len));
    // The exemption applies only when the bidi rule is the sole remaining error; together with any
    // other the name is refused.
    if (errors == UIDNA_ERROR_BIDI && bidi_rule_holds_with_ascii_labels_exempt(idna, out)) errors = 0;
    if (errors) return std::nullopt;
    result = std::move(out);
  }
  // Catches an empty input and also a name whose characters all vanish in the mapping, such as a
  // lone soft hyphen.
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace vhx
