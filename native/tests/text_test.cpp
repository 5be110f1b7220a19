// The shared text primitives: ASCII case folding, UTF-8 well-formedness, JSON text.
#include "text.hpp"

#include <gtest/gtest.h>

namespace vhx {
namespace {

TEST(AsciiFolding, ChangesOnlyAsciiLetters) {
  struct Case {
    std::string in, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@[`{", "@[`{", "@[`{"},                          // the neighbours of A-Z and a-z
      {"\xC3\x84pfel", "\xC3\x84pfel", "\xC3\x84PFEL"},  // "Äpfel": the multi-byte letter stays
      {"\xC4\xB0I", "\xC4\xB0i", "\xC4\xB0I"},           // "İI": no Turkish rule
      {std::string("A\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
      {"\xFF\x80Z", "\xFF\x80z", "\xFF\x80Z"},  // ill-formed bytes pass through
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ascii_lower(c.in), c.lower);
    EXPECT_EQ(ascii_upper(c.in), c.upper);
    std::string s = c.in;
    ascii_lower_in_place(s);
    EXPECT_EQ(s, c.lower);
  }
}

TEST(AsciiFolding, ComparesWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal, prefix;  // a equals b; a starts with b
  } cases[] = {
      {"Location", "location", true, true},
      {"HTTPS://x", "https://", false, true},
      {"http", "https://", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      {"%2E", "%2e", true, true},
      {"\xC3\x84", "\xC3\xA4", false, false},  // "Ä" and "ä" are not ASCII
      {"[", "{", false, false},                // differ by the case bit but are no letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal);
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal);
    EXPECT_EQ(ascii_istarts_with(c.a, c.b), c.prefix);
  }
}

TEST(Utf8, WellFormedAndIllFormedSequences) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii", "plain text", true},
      {"nul", std::string("a\0b", 3), true},
      {"lowest two-byte", "\xC2\x80", true},
      {"highest two-byte", "\xDF\xBF", true},
      {"lowest three-byte", "\xE0\xA0\x80", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"first after the surrogates", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"lowest four-byte", "\xF0\x90\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"mixed scripts", "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", true},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong two-byte", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x9F\xBF", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair in three-byte form", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"byte FE", "\xFE", false},
      {"byte FF", "\xFF", false},
      {"lone continuation", "\x80", false},
      {"continuation after ascii", "a\xBF", false},
      {"truncated two-byte", "\xC3", false},
      {"two-byte lead before ascii",
       "\xC3"
       "A",
       false},
      {"two-byte lead before another lead", "\xC3\xC3\xA9", false},
      {"three-byte lead before one continuation and ascii",
       "\xE2\x82"
       "A",
       false},
      {"three-byte lead before a lead", "\xEF\xC3\xA9", false},
      {"three-byte sequence of the common leads", "\xE1\x80\x80\xEC\xBF\xBF\xEE\x80\x80\xEF\xBF\xBF", true},
      {"truncated three-byte", "\xE2\x82", false},
      {"truncated four-byte", "\xF0\x9F\x98", false},
      {"truncated then ascii",
       "\xE2\x82"
       "A",
       false},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false},
      // the eight-byte ASCII stride must not step over a bad byte next to it
      {"bad byte after eight ascii", "abcdefgh\xC3", false},
      {"bad byte inside the second stride", "abcdefghijk\x80mnop", false},
      {"bad byte after sixteen ascii", "abcdefghijklmnop\xFF", false},
      {"good sequence across a stride", "abcdefg\xC3\xA9hijklmnop", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8, SequenceLengthAndTheStretchOneReplacementCovers) {
  struct Case {
    std::string bytes;
    size_t length;  // 0: ill-formed
    size_t bad;     // the maximal ill-formed subpart when ill-formed
  } cases[] = {
      {"A", 1, 0},
      {"\xC3\xA9", 2, 0},
      {"\xE2\x82\xAC", 3, 0},
      {"\xF0\x9F\x98\x80", 4, 0},
      {"\x80", 0, 1},
      {"\xC0\x80", 0, 1},          // C0 never starts a sequence
      {"\xE0\x80\x80", 0, 1},      // the second byte is out of range for E0
      {"\xED\xA0\x80", 0, 1},      // likewise for ED (a surrogate)
      {"\xF4\x90\x80\x80", 0, 1},  // likewise for F4 (above U+10FFFF)
      {"\xE2\x82"
       "A",
       0, 2},
      {"\xF0\x9F\x98"
       "A",
       0, 3},
      {"\xE2\x82", 0, 2},  // cut off at the end
      {"\xF0\x9F", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    size_t bad = 0;
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0, bad), c.length);
    if (!c.length) EXPECT_EQ(bad, c.bad);
  }
  // a sequence in the middle of the text is measured from its own start
  size_t bad = 0;
  EXPECT_EQ(utf8_sequence_length("ab\xE2\x82\xAC", 2, bad), 3u);
}

TEST(JsonText, CompactAndIllFormedUtf8Replaced) {
  EXPECT_EQ(dump_json(Json::parse(R"({"a": [1, 2.5, null, true], "b": {"c": "d"}})")),
            R"({"a":[1,2.5,null,true],"b":{"c":"d"}})");
  // non-ASCII text stays as it is; control characters and quotes are escaped
  EXPECT_EQ(dump_json(Json("gr\xC3\xBC\xC3\x9F \"x\"\n\x01")), "\"gr\xC3\xBC\xC3\x9F \\\"x\\\"\\n\\u0001\"");
  // ill-formed bytes become U+FFFD instead of failing, in values and in keys
  EXPECT_EQ(dump_json(Json("a\xFF"
                           "b\xC3")),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  EXPECT_EQ(dump_json(Json{{"k\xED\xA0\x80", 1}}), "{\"k\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\":1}");
  // an ordered object keeps its members in insertion order
  nlohmann::ordered_json o;
  o["title"] = "t";
  o["url"] = "u\xFF";
  o["folder"] = "";
  EXPECT_EQ(dump_json(o), "{\"title\":\"t\",\"url\":\"u\xEF\xBF\xBD\",\"folder\":\"\"}");
}

}  // namespace
}  // namespace vhx
