// The bridge's JSON reader against the JSON library's own: the same texts accepted, the same
// values built (types and the bits of every double included), over a table of the hard cases and
// many generated texts, valid ones and damaged ones.
#include "json_reader.hpp"
#include "text.hpp"
#include "utf8_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vhx {
namespace {

using enctest::utf8;

// Equal as values and as types: an unsigned 5 is not a signed 5, 0.0 is not -0.0.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i.key() != j.key() || !same(*i, *j)) return false;
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::number_float:
      return std::bit_cast<uint64_t>(a.get<double>()) == std::bit_cast<uint64_t>(b.get<double>());
    default: return a == b;
  }
}

// The text with every byte outside printable ASCII as \xNN, for failure messages.
std::string shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(char(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

// Compares the two readers on one text; answers whether the library accepted it.
bool agrees(const std::string& text) {
  const Json expected = Json::parse(text, nullptr, false);
  const std::optional<Json> read = read_json(text, 100000);
  const bool accepted = !expected.is_discarded();
  EXPECT_EQ(read.has_value(), accepted) << shown(text);
  if (read && accepted) EXPECT_TRUE(same(*read, expected)) << shown(text) << "\nread: " << dump_json(*read);
  return accepted;
}

TEST(JsonReader, AgreesWithTheLibraryOnTheHardCases) {
  const std::string cases[] = {
      // documents, whitespace, trailing text, the byte order mark
      "",
      " ",
      "null",
      " \t\r\n[ 1 , 2 ]\n ",
      "{}",
      "[]",
      "{ }",
      "[ ]",
      "[1,]",
      "[,1]",
      "{,}",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{1:2}",
      "{'a':1}",
      "[1]]",
      "[[1]",
      "{\"a\":1}}",
      "[1] x",
      "[1] [2]",
      "1 2",
      "\x0B[1]",
      "\x0C[1]",
      std::string("[1]\0", 4),
      std::string("\0[1]", 4),
      std::string("[1] \0 x", 7),
      std::string("[1,\0]", 5),
      std::string("\0", 1),
      std::string("7\0", 2),
      std::string("true\0", 5),
      std::string("\"a\"\0\"b\"", 7),
      "\xEF\xBB\xBF[1]",
      "\xEF\xBB\xBF",
      "\xEF\xBB[1]",
      "\xEF[1]",
      " \xEF\xBB\xBF[1]",
      "\xEF\xBB\xBF\xEF\xBB\xBF[1]",
      "\xEF\xBB\xBF 7",
      "/* c */ 1",
      "1 // c",
      "\xC2\xA0 1",
      // literals
      "true",
      "false",
      "null",
      "tru",
      "nul",
      "nulll",
      "True",
      "NULL",
      "[true,false,null]",
      "[truefalse]",
      "NaN",
      "Infinity",
      "-Infinity",
      "undefined",
      // numbers: grammar
      "0",
      "-0",
      "00",
      "01",
      "-01",
      "+1",
      ".5",
      "5.",
      "-",
      "-.5",
      "1.5",
      "-1.5",
      "1e5",
      "1E5",
      "1e+5",
      "1e-5",
      "1e",
      "1e+",
      "1e-",
      "1.e5",
      "1.5e",
      "0x10",
      "1_000",
      "[-]",
      "[1.]",
      "[1e]",
      "-0.0",
      "0.0",
      "0e0",
      "-0e-0",
      "1.0",
      "123abc",
      "[1,-]",
      "[0-1]",
      "[1.2.3]",
      "[1e2e3]",
      "[--1]",
      // numbers: integers at the edges of 64 bits, then doubles
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "-18446744073709551616",
      "99999999999999999999999",
      "000000000000000000001",
      "1" + std::string(400, '0'),
      "-1" + std::string(400, '0'),
      // doubles: rounding, the largest, the smallest, beyond in both directions
      "0.1",
      "0.30000000000000004",
      "9007199254740993",
      "9007199254740993.0",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "2.4703282292062328e-324",
      "2.4703282292062327e-324",
      "1e-400",
      "-1e-400",
      "1e-99999999999999999999",
      "0.0000000000000000000000000001e-310",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e309",
      "-1e309",
      "1e400",
      "1e99999999999999999999",
      "0e99999999999999999999",
      "0.0e-99999999999999999999",
      "0." + std::string(400, '0') + "1e400",
      "1" + std::string(400, '0') + "e-100",
      "1" + std::string(400, '0') + "e-800",
      "0." + std::string(330, '0') + "1",
      "1." + std::string(800, '1'),
      "[1e+0000000000000000000000000000001]",
      // strings: plain text, escapes
      "\"\"",
      "\"a\"",
      "\"a",
      "\"",
      "\"\\\"",
      "\"\\\"\"",
      "\"\\\\\"",
      "\"\\/\"",
      "\"\\b\\f\\n\\r\\t\"",
      "\"\\a\"",
      "\"\\x41\"",
      "\"\\'\"",
      "\"\\0\"",
      "\"\\ \"",
      "\"\\",
      "\"\\u\"",
      "\"\\u12\"",
      "\"\\u12345\"",
      "\"\\u004g\"",
      "\"\\U0041\"",
      "\"\\u0041\\u00e6\\u00C6\\u20AC\"",
      "\"\\u0000\"",
      "\"a\\u0000b\"",
      "\"\\u007f\\u0080\\u07ff\"",
      "\"\\u0800\\uffff\"",
      // strings: surrogates escaped
      "\"\\ud83d\\ude00\"",
      "\"\\uD83D\\uDE00\"",
      "\"\\ud800\\udc00\"",
      "\"\\udbff\\udfff\"",
      "\"\\ud83d\"",
      "\"\\ud83dx\"",
      "\"\\ud83d\\\"",
      "\"\\ud83d\\u\"",
      "\"\\ud83d\\u0041\"",
      "\"\\ud83d\\ud83d\"",
      "\"\\ude00\"",
      "\"\\ude00\\ud83d\"",
      "\"\\ud83d\\n\"",
      "\"\\ud83d\\ude0\"",
      "\"\\ud83d\\udeZZ\"",
      "\"\\ud83d",
      "\"\\ud83d\\ude00",
      // strings: control characters raw, the first byte that is not one
      "\"\x01\"",
      "\"\x1F\"",
      "\"\x7F\"",
      "\"\t\"",
      "\"\n\"",
      "\"\r\"",
      std::string("\"\0\"", 3),
      "\" \"",
      // strings: raw UTF-8, well-formed and not
      "\"\xC3\xA6\xC3\xB8\xC3\xA5\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xE2\x82\xAC\"",
      "\"\xC3\"",
      "\"\xC3\x28\"",
      "\"\xC0\x80\"",
      "\"\xC1\xBF\"",
      "\"\xE0\x9F\xBF\"",
      "\"\xED\xA0\x80\"",
      "\"\xED\xBF\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xFF\"",
      "\"\x80\"",
      "\"\xE2\x82\"",
      "\"\xF0\x9F\x98\"",
      "\"\xEF\xBB\xBF\"",
      "\xC3\xA6",
      "[\xC3\xA6]",
      // a multi-byte sequence or a special byte on each side of an eight-byte stride
      "\"abcdefg\xC3\xA6hijklmnop\"",
      "\"abcdefgh\xC3\"",
      "\"abcdefghijklmno\x01p\"",
      "\"abcdefghijklmno\\np\"",
      "\"abcdefghijklmnop\"",
      "\"abcdefghijklmnopq",
      "\"abcdefghijklmnopq\\u00e6rstuvwxyz\xF0\x9F\x98\x80\"",
      "\"abcdefghijklmno\xE2\x82\xAC\"",
      "\"abcdefghijklmn\xE2\x82\xAC\"",
      "\"abcdefghijklm\xE2\x82\xAC\"",
      // objects: keys, repeated keys, order
      "{\"a\":1,\"a\":2}",
      "{\"a\":{\"x\":1},\"a\":2}",
      "{\"a\":2,\"a\":{\"x\":1}}",
      "{\"a\":[1,2],\"a\":[3]}",
      "{\"b\":1,\"a\":2,\"c\":3}",
      "{\"\":0}",
      "{\"\\u0000\":0,\"\\u00e6\":1}",
      "{\"a\\\"b\":1}",
      "{\"a\":1 \"b\":2}",
      "{\"a\" : 1 , \"b\" : [ ] }",
      "{\"a\":1,\"b\":2,\"a\":3,\"b\":{\"c\":[{\"a\":1,\"a\":null}]}}",
      "{a:1}",
      "{\"a\":1,\"\xC3\":2}",
      // nesting
      "[[[[[]]]]]",
      "[[[[[]]]]",
      "{\"a\":{\"b\":{\"c\":[{}]}}}",
      "[{\"a\":[{\"b\":[]}]}]",
      std::string(600, '[') + std::string(600, ']'),
  };
  size_t accepted = 0;
  for (const std::string& text : cases) accepted += agrees(text);
  // the table holds both kinds in good measure
  EXPECT_GT(accepted, 60u);
  EXPECT_GT(std::size(cases) - accepted, 60u);
}

// --- generated texts -----------------------------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string text() {
    static const std::vector<std::string> pieces = {
        "a",
        "Z",
        " ",
        "0",
        "\"",
        "\\",
        "/",
        "\x01",
        "\x1F",
        "\x7F",
        "\t",
        "\n",
        utf8(0xE6),
        utf8(0xF8),
        utf8(0xE5),
        utf8(0x20AC),
        utf8(0x1F600),
        utf8(0x7FF),
        utf8(0x800),
        utf8(0xFFFF),
        utf8(0x10FFFF),
        std::string(1, '\0'),
        "abcdefghijklmnopqrstuvwxyz",
        "\xC3\xA6\xC3\xB8\xC3\xA5 plain text of some length \xF0\x9F\x91\x8D"};
    std::string s;
    const size_t n = below(4) == 0 ? below(60) : below(6);
    for (size_t i = 0; i < n; ++i) s += pieces[below(pieces.size())];
    return s;
  }

  Json number() {
    switch (below(8)) {
      case 0: return int64_t(rng_());
      case 1: return uint64_t(rng_());
      case 2: return -int64_t(below(1000));
      case 3: return below(1000);
      case 4: return std::numeric_limits<int64_t>::min() + int64_t(below(3));
      case 5: return std::numeric_limits<uint64_t>::max() - below(3);
      case 6: {
        // any finite double, from its bits
        double d;
        do d = std::bit_cast<double>(uint64_t(rng_()));
        while (!std::isfinite(d));
        return d;
      }
      default: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
    }
  }

  Json value(int depth) {
    switch (below(depth > 4 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return below(2) == 1;
      case 2:
      case 3: return number();
      case 4:
      case 5: return text();
      case 6: {
        Json a = Json::array();
        for (size_t n = below(6); n; --n) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        for (size_t n = below(6); n; --n) o[text()] = value(depth + 1);
        return o;
      }
    }
  }

  // A number-like token from the characters of numbers, mostly close to the grammar.
  std::string number_soup() {
    static const char* parts[] = {"-",     "0",    "1",     "9",         "00", "123456789", "18446744073709551615",
                                  ".",     ".5",   "e",     "E",         "+",  "-",         "e308",
                                  "e-324", "e400", "e-400", "0000000000"};
    std::string s;
    for (size_t n = 1 + below(5); n; --n) s += parts[below(std::size(parts))];
    return s;
  }

  // The text of a value, written in one of the ways the library writes it.
  std::string serialised(const Json& v) {
    switch (below(4)) {
      case 0: return v.dump(-1, ' ', true);  // escaped as ASCII: \u forms, surrogate pairs
      case 1: return v.dump(1, '\t');
      case 2: return v.dump(2);
      default: return v.dump();
    }
  }

  // Damage: bytes replaced, inserted, removed, the text cut short, or a piece of it repeated.
  std::string damaged(std::string s) {
    static const char bytes[] = {'"',    '\\',   'u',    '0',    'd',    '8',    'D',    'c',    '1',
                                 'e',    '-',    '.',    ',',    ':',    '[',    ']',    '{',    '}',
                                 ' ',    '\x00', '\x1F', '\x80', '\xBF', '\xC3', '\xED', '\xF0', '\xF4',
                                 '\xFF', '\xEF', 'n',    't',    'f',    '/',    '\n',   'E',    '+'};
    for (size_t n = 1 + below(3); n; --n) {
      const size_t at = s.empty() ? 0 : below(s.size() + 1);
      const char b = bytes[below(std::size(bytes))];
      switch (below(5)) {
        case 0:
          if (at < s.size()) s[at] = b;
          break;
        case 1: s.insert(s.begin() + std::ptrdiff_t(at), b); break;
        case 2:
          if (at < s.size()) s.erase(at, 1 + below(3));
          break;
        case 3: s.resize(at); break;
        default:
          if (at < s.size()) s.insert(at, s.substr(at, below(12)));
          break;
      }
    }
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(JsonReader, AgreesWithTheLibraryOnGeneratedValues) {
  Generator gen(20240611);
  size_t accepted = 0, damaged_accepted = 0, damaged = 0;
  for (int i = 0; i < 10000; ++i) {
    const Json v = gen.value(0);
    const std::string text = gen.serialised(v);
    ASSERT_TRUE(agrees(text));
    // what the library wrote reads back as the value itself (a signed integer above zero comes
    // back unsigned, as from the library)
    const std::optional<Json> read = read_json(text, 100000);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, v) << shown(text);
    ++accepted;
    for (int k = 0; k < 6; ++k) {
      ++damaged;
      damaged_accepted += agrees(gen.damaged(text));
    }
  }
  // damage leaves a fair share of texts valid (a changed digit, a removed space) and breaks most
  EXPECT_GT(damaged_accepted, damaged / 50);
  EXPECT_LT(damaged_accepted, damaged / 2);
  EXPECT_EQ(accepted, 10000u);
}

TEST(JsonReader, AgreesWithTheLibraryOnGeneratedNumbersAndStrings) {
  Generator gen(7);
  size_t numbers_accepted = 0, strings_accepted = 0;
  const int rounds = 20000;
  for (int i = 0; i < rounds; ++i) {
    const std::string number = gen.number_soup();
    numbers_accepted += agrees(number);
    agrees("[" + number + "]");
    agrees("{\"n\":" + number + "}");
    // raw text between quotes, and the same with some of its bytes damaged
    const std::string quoted = "\"" + gen.text() + "\"";
    strings_accepted += agrees(quoted);
    agrees(gen.damaged(quoted));
  }
  EXPECT_GT(numbers_accepted, size_t(rounds / 10));
  EXPECT_LT(numbers_accepted, size_t(rounds * 9 / 10));
  EXPECT_GT(strings_accepted, size_t(rounds / 10));
  EXPECT_LT(strings_accepted, size_t(rounds * 9 / 10));
}

TEST(JsonReader, ReadsALargeTextWhole) {
  // 4 MiB of text with Norwegian letters, emoji, quotes, backslashes, line breaks and a NUL,
  // in the two ways the library writes it
  const std::string line =
      "Blåbærsyltetøy, «sitat» – \"hvorfor?\" \\sti\\ 👩‍💻🇳🇴\n\t" + std::string(1, '\0') + "x";
  std::string text;
  while (text.size() < (size_t(4) << 20)) text += line;
  ASSERT_TRUE(is_valid_utf8(text));
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "escaped as ASCII" : "raw UTF-8");
    const Json message = {{"cmd", "plugin:sql|execute"},
                          {"args", {{"db", "sqlite:vhx.db"}, {"values", Json::array({text, 1, nullptr})}}}};
    const std::optional<Json> read = read_json(message.dump(-1, ' ', ascii), 512);
    ASSERT_TRUE(read.has_value());
    const std::string& back = (*read)["args"]["values"][0].get_ref<const std::string&>();
    EXPECT_EQ(back.size(), text.size());
    EXPECT_TRUE(back == text);
    EXPECT_EQ(*read, message);
  }
  // one ill-formed byte deep inside the text refuses the whole of it
  std::string bad = Json(text).dump();
  bad[bad.size() / 2 + 3] = '\xFF';
  EXPECT_FALSE(read_json(bad, 512).has_value());
}

TEST(JsonReader, RefusesNestingBeyondItsLimit) {
  auto nested = [](size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  struct Case {
    std::string text;
    bool read, too_deep;
  } cases[] = {
      {nested(8, "[", "", "]"), true, false},
      {nested(9, "[", "", "]"), false, true},
      {nested(8, "{\"k\":", "1", "}"), true, false},
      {nested(9, "{\"k\":", "1", "}"), false, true},
      {nested(4, "[{\"k\":", "1", "}]"), true, false},
      {nested(5, "[{\"k\":", "[]", "}]"), false, true},
      // brackets in strings are text
      {"[[\"" + std::string(20, '[') + "\"]]", true, false},
      // a deep text that is also broken is refused for its depth where that comes first
      {nested(9, "[", "", ""), false, true},
      {"[1," + std::string(20, '['), false, true},
      // failures of any other kind are not depth
      {nested(8, "[", "", ""), false, false},
      {"[1,]", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool too_deep = !c.too_deep;
    EXPECT_EQ(read_json(c.text, 8, &too_deep).has_value(), c.read);
    EXPECT_EQ(too_deep, c.too_deep);
  }
}

}  // namespace
}  // namespace vhx
