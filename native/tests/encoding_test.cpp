// Web text decoding: labels, the decoders with their error replacement, byte-order-mark
// sniffing and the Content-Type charset rule.
#include "encoding.hpp"
#include "utf8_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace vhx {
namespace {

// "41 c3 a9" -> bytes.
std::string hex(std::string_view h) {
  // Tokens are split at white space and each is parsed as one hexadecimal byte, so an empty string
  // gives no bytes. A token that does not start like a number makes std::stoi throw, which fails
  // the test.
  std::string out;
  std::istringstream in{std::string(h)};
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

using enctest::utf8;

// A code point, not encoded text, so that it can stand among the others in a utf8({...}) list.
constexpr uint32_t R = 0xFFFD;

TEST(EncodingLabels, ResolveToEncodingNames) {
  struct Case {
    const char* label;
    const char* name;  // nullptr: unknown
  };
  // The expected name is the encoding's canonical name, so many labels share one: "ascii",
  // "latin1" and "ISO-8859-1" all give windows-1252. Letter case is ignored and tab, line feed,
  // form feed, carriage return and space are trimmed at both ends. White space inside a label, or
  // one extra character as in "iso-8859-1x", makes it unknown.
  const Case cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {" \t\n\f\rutf-8 \r\n", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"tis-620", "windows-874"},
      {"iso_8859-2:1987", "ISO-8859-2"},
      {"csisolatincyrillic", "ISO-8859-5"},
      {"iso-8859-6-i", "ISO-8859-6"},
      {"sun_eu_greek", "ISO-8859-7"},
      {"visual", "ISO-8859-8"},
      {"logical", "ISO-8859-8-I"},
      {"l9", "ISO-8859-15"},
      {"iso-8859-16", "ISO-8859-16"},
      {"koi", "KOI8-R"},
      {"koi8-ru", "KOI8-U"},
      {"x-mac-roman", "macintosh"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"866", "IBM866"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"x-euc-jp", "EUC-JP"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"windows-31j", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"windows-949", "EUC-KR"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-kr", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"ucs-2", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
      {"", nullptr},
      {"utf-7", nullptr},
      {"utf 8", nullptr},
      {"\vutf-8", nullptr},  // vertical tab is not white space here
      {"latin-1", nullptr},
      {"iso-8859-1x", nullptr},
      {"utf-32", nullptr},
      {"windows-1252\xC2\xA0", nullptr},  // no-break space is not trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = encoding_for_label(c.label);
    if (c.name) {
      // Comparing optionals lets an unexpected nullopt fail as a mismatch without dereferencing
      // it.
      EXPECT_EQ(got, std::optional<std::string>(c.name));
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

// The longest prefix that could still begin a valid character becomes one U+FFFD; a byte that
// can't continue it is read again as a new start.
TEST(EncodingUtf8, MaximalSubpartsBecomeOneReplacementEach) {
  struct Case {
    const char* bytes;
    std::string text;
  };
  // In the second case f1 80 80, e1 80 and c2 are each an unfinished prefix and give one U+FFFD
  // apiece, while the stray bytes 80 bf give two. In e0 80 af the byte 80 is not allowed after e0,
  // so the lead fails alone and both continuation bytes fail after it: three in all. The same
  // holds for ed a0 80, where a0 would start a surrogate.
  const Case cases[] = {
      {"41 c3 a9 e2 82 ac f0 9f 98 80", utf8({'A', 0xE9, 0x20AC, 0x1F600})},
      {"61 f1 80 80 e1 80 c2 62 80 63 80 bf 64", utf8({'a', R, R, R, 'b', R, 'c', R, R, 'd'})},
      {"c0 af", utf8({R, R})},        // overlong lead
      {"e0 80 af", utf8({R, R, R})},  // overlong three-byte form
      {"e0 9f bf", utf8({R, R, R})},
      {"ed a0 80", utf8({R, R, R})},  // a surrogate
      {"ed 9f bf", utf8({0xD7FF})},
      {"f4 90 80 80", utf8({R, R, R, R})},  // beyond U+10FFFF
      {"f4 8f bf bf", utf8({0x10FFFF})},
      {"f5 80", utf8({R, R})},
      {"f0 9f 98", utf8({R})},       // truncated at the end
      {"f0 9f 41", utf8({R, 'A'})},  // cut short: the ASCII byte survives
      {"e2 82 e2 82 ac", utf8({R, 0x20AC})},
      {"80 bf", utf8({R, R})},
      {"ff", utf8({R})},
      {"ef bb bf 41", utf8({0xFEFF, 'A'})},  // the lossy reader keeps a BOM
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The lossy reader is called directly because decode_to_utf8 would take off the byte-order
    // mark that one case expects to keep.
    EXPECT_EQ(utf8_decode_lossy(hex(c.bytes)), c.text);
  }
}

TEST(EncodingUtf16, SurrogatesAndOddBytes) {
  struct Case {
    const char* label;
    const char* bytes;
    std::string text;
  };
  // The units D83D DE00 combine to 10000 + (3D << 10) + 200 = 1F600, all in hexadecimal. After a
  // lead surrogate without its trail, the unit that follows is read again, so 3d d8 41 00 keeps
  // its 'A' and a second lead can still pair up. Input that ends inside a pair gives one U+FFFD
  // even when an odd byte is also left over.
  const Case cases[] = {
      {"utf-16le", "41 00 e9 00 ac 20", utf8({'A', 0xE9, 0x20AC})},
      {"utf-16le", "3d d8 00 de", utf8({0x1F600})},
      {"utf-16le", "3d d8 41 00", utf8({R, 'A'})},            // lead without trail
      {"utf-16le", "3d d8 3d d8 00 de", utf8({R, 0x1F600})},  // second lead pairs up
      {"utf-16le", "00 de 41 00", utf8({R, 'A'})},            // trail without lead
      {"utf-16le", "41 00 42", utf8({'A', R})},               // odd byte at the end
      {"utf-16le", "41 00 3d d8", utf8({'A', R})},            // lead at the end
      {"utf-16le", "3d d8 41", utf8({R})},                    // lead and odd byte: one error
      {"utf-16be", "00 41 d8 3d de 00", utf8({'A', 0x1F600})},
      {"utf-16be", "de 00 00 41", utf8({R, 'A'})},
      {"utf-16be", "00", utf8({R})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.bytes);
    EXPECT_EQ(decode_to_utf8(hex(c.bytes), c.label), c.text);
  }
}

TEST(EncodingSingleByte, HighBytesByTable) {
  struct Case {
    const char* label;
    unsigned byte;
    uint32_t cp;
  };
  // Unassigned bytes come in two kinds. Some pass through as the C1 control of the same value,
  // such as 81 in windows-1252, giving U+0081; others are errors, such as AA in windows-1253. The
  // iso-8859-1 and iso-8859-9 rows give U+20AC for 80 because those labels mean windows-1252 and
  // windows-1254. x-user-defined is a plain offset: 80 gives U+F780 and FF gives U+F7FF.
  const Case cases[] = {
      {"windows-1252", 0x80, 0x20AC},   {"windows-1252", 0x81, 0x0081},   {"windows-1252", 0x9F, 0x0178},
      {"windows-1252", 0xE9, 0x00E9},   {"iso-8859-1", 0x80, 0x20AC},     {"iso-8859-1", 0x9D, 0x009D},
      {"windows-1250", 0x8A, 0x0160},   {"windows-1250", 0x83, 0x0083},   {"windows-1251", 0xC0, 0x0410},
      {"windows-1251", 0x98, 0x0098},   {"windows-1253", 0x81, 0x0081},   {"windows-1253", 0xAA, R},
      {"windows-1253", 0xD2, R},        {"windows-1254", 0xD0, 0x011E},   {"iso-8859-9", 0x80, 0x20AC},
      {"windows-1255", 0xCA, 0x05BA},   {"windows-1255", 0xD9, R},        {"windows-1255", 0xA4, 0x20AA},
      {"windows-1256", 0x81, 0x067E},   {"windows-1257", 0xA1, R},        {"windows-1257", 0x8D, 0x00A8},
      {"windows-1258", 0xD2, 0x0309},   {"windows-874", 0xA1, 0x0E01},    {"windows-874", 0x81, 0x0081},
      {"windows-874", 0xDB, R},         {"iso-8859-2", 0xA1, 0x0104},     {"iso-8859-2", 0x85, 0x0085},
      {"iso-8859-3", 0xA5, R},          {"iso-8859-4", 0xA1, 0x0104},     {"iso-8859-5", 0xB0, 0x0410},
      {"iso-8859-6", 0xC7, 0x0627},     {"iso-8859-6", 0xA1, R},          {"iso-8859-7", 0xA4, 0x20AC},
      {"iso-8859-7", 0xAE, R},          {"iso-8859-8", 0xE0, 0x05D0},     {"iso-8859-8-i", 0xE0, 0x05D0},
      {"iso-8859-8", 0xFD, 0x200E},     {"iso-8859-10", 0xA1, 0x0104},    {"iso-8859-13", 0xA1, 0x201D},
      {"iso-8859-14", 0xA1, 0x1E02},    {"iso-8859-15", 0xA4, 0x20AC},    {"iso-8859-16", 0xA4, 0x20AC},
      {"koi8-r", 0xC1, 0x0430},         {"koi8-r", 0x9A, 0x00A0},         {"koi8-u", 0xA4, 0x0454},
      {"koi8-u", 0xAE, 0x045E},         {"koi8-u", 0xBE, 0x040E},         {"ibm866", 0x80, 0x0410},
      {"ibm866", 0xFF, 0x00A0},         {"macintosh", 0x80, 0x00C4},      {"macintosh", 0xDB, 0x20AC},
      {"macintosh", 0xF0, 0xF8FF},      {"x-mac-cyrillic", 0xFF, 0x20AC}, {"x-mac-cyrillic", 0xA2, 0x0490},
      {"x-user-defined", 0x80, 0xF780}, {"x-user-defined", 0xFF, 0xF7FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " byte " + std::to_string(c.byte));
    // The byte is decoded alone, so neither a neighbour nor a byte-order mark can affect the
    // result.
    EXPECT_EQ(decode_to_utf8(std::string(1, static_cast<char>(c.byte)), c.label), utf8({c.cp}));
  }
}

TEST(EncodingSingleByte, AsciiIsAsciiInEveryTable) {
  std::string ascii;
  // Covers 01 to 7F; NUL is not part of the string.
  for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  // The multi-byte encodings in the list must also leave ASCII alone when no lead byte comes
  // before it. ISO-2022-JP is absent because bytes such as 0E and 1B are not plain text there, and
  // UTF-16 because it reads two bytes per unit.
  for (const char* label :
       {"ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",     "iso-8859-5",     "iso-8859-6",
        "iso-8859-7",   "iso-8859-8",   "iso-8859-8-i", "iso-8859-10",    "iso-8859-13",    "iso-8859-14",
        "iso-8859-15",  "iso-8859-16",  "koi8-r",       "koi8-u",         "macintosh",      "windows-874",
        "windows-1250", "windows-1251", "windows-1252", "windows-1253",   "windows-1254",   "windows-1255",
        "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "x-user-defined", "gbk",
        "gb18030",      "big5",         "euc-jp",       "shift_jis",      "euc-kr"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(decode_to_utf8(ascii, label), ascii);
  }
}

TEST(EncodingMultiByte, CjkText) {
  struct Case {
    const char* label;
    const char* bytes;
    std::string text;
  };
  // In the ISO-2022-JP case 1b 24 42 switches to two-byte mode, 24 22 is pointer 3 * 94 + 1 = 283
  // and so U+3042, and 1b 28 42 switches back to ASCII for the final 41. In the GB18030 case 81 30
  // 81 30 is pointer 0 of the four-byte forms, U+0080, followed by an ordinary two-byte character.
  const Case cases[] = {
      {"shift_jis", "82 a0 83 65 83 58 83 67", utf8({0x3042, 0x30C6, 0x30B9, 0x30C8})},
      {"shift_jis", "41 82", utf8({'A', R})},  // lead byte cut off at the end
      {"euc-jp", "a4 a2 c6 fc", utf8({0x3042, 0x65E5})},
      {"iso-2022-jp", "1b 24 42 24 22 1b 28 42 41", utf8({0x3042, 'A'})},
      {"euc-kr", "b0 a1 c7 d1", utf8({0xAC00, 0xD55C})},
      {"gbk", "c4 e3 ba c3", utf8({0x4F60, 0x597D})},
      {"gb18030", "81 30 81 30 c4 e3", utf8({0x0080, 0x4F60})},
      {"big5", "a4 a4 a4 e5", utf8({0x4E2D, 0x6587})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.bytes);
    EXPECT_EQ(decode_to_utf8(hex(c.bytes), c.label), c.text);
  }
}

// Which bytes an error swallows and which are read again: an ASCII byte after a lead byte
// always survives the error.
TEST(EncodingMultiByte, ErrorsAndSpecialForms) {
  // Non-ASCII bytes behave differently: in Shift_JIS 82 fd 41 the invalid trail fd is swallowed
  // together with its lead, so only one U+FFFD comes before the 'A'.
  struct Case {
    const char* label;
    const char* bytes;
    std::string text;
  };
  // A broken four-byte GB18030 form gives back everything after its first byte: in 81 30 81 20 the
  // first 81 fails, 30 is read as '0', and 81 20 then fails as a pair that keeps its space. The
  // same prefix cut off by the end of input gives a single U+FFFD, as does a complete form with no
  // code point. A rejected ISO-2022-JP escape works alike: 1b 24 41 loses only the 1b, and '$' and
  // 'A' come through as text.
  const Case cases[] = {
      {"shift_jis", "82 41", utf8({R, 'A'})},
      {"shift_jis", "82 fd 41", utf8({R, 'A'})},
      {"shift_jis", "80 a0 a1 df fd", utf8({0x80, R, 0xFF61, 0xFF9F, R})},
      {"shift_jis", "f0 40 f9 fc", utf8({0xE000, 0xE757})},  // user-defined area
      {"shift_jis", "87 40 fa 40", utf8({0x2460, 0x2170})},  // NEC and IBM rows
      {"euc-jp", "8e a1 8e df", utf8({0xFF61, 0xFF9F})},
      {"euc-jp", "8f b0 a1", utf8({0x4E02})},  // JIS X 0212
      {"euc-jp", "a4 41 8e 41", utf8({R, 'A', R, 'A'})},
      {"euc-jp", "8f b0", utf8({R})},
      {"iso-2022-jp", "1b 28 4a 5c 7e 1b 28 42 5c 7e", utf8({0xA5, 0x203E, '\\', '~'})},
      {"iso-2022-jp", "1b 28 49 21 5f", utf8({0xFF61, 0xFF9F})},
      {"iso-2022-jp", "1b 24 42 1b 28 42 41", utf8({R, 'A'})},  // two escapes with nothing between
      {"iso-2022-jp", "1b 41", utf8({R, 'A'})},
      {"iso-2022-jp", "1b 24 41", utf8({R, '$', 'A'})},
      {"iso-2022-jp", "1b 24 42 24", utf8({R})},  // trail byte missing at the end
      {"iso-2022-jp", "0e 41 1b", utf8({R, 'A', R})},
      {"euc-kr", "b0 30 b0 ff", utf8({R, '0', R})},
      {"euc-kr", "b0", utf8({R})},
      {"big5", "88 62 88 64 88 a3 88 a5", utf8({0xCA, 0x304, 0xCA, 0x30C, 0xEA, 0x304, 0xEA, 0x30C})},
      {"big5", "a4 30 80", utf8({R, '0', R})},
      {"big5", "87 40", utf8({0x43F0})},                 // a Hong Kong supplement character
      {"big5", "87 45 fe fe", utf8({0x27267, 0x79D4})},  // beyond the BMP; the last pair
      {"big5", "81 40 41", utf8({R, '@', 'A'})},         // user-defined: no code point, '@' survives
      {"big5", "8e 69 fe 40 c6 a1", utf8({0x7BB8, 0x9442, 0x2460})},
      {"big5", "a3 e1", utf8({0x20AC})},
      {"big5", "a1 c3", utf8({0xFFE3})},
      {"big5", "80 ff 41", utf8({R, R, 'A'})},
      {"big5", "a4", utf8({R})},
      {"euc-kr", "c9 a1 41 fe a1", utf8({R, 'A', R})},  // the user-defined rows C9 and FE
      {"euc-kr", "81 41 c8 fe a1 a1", utf8({0xAC02, 0xD79D, 0x3000})},
      {"euc-kr", "80 ff", utf8({R, R})},
      {"euc-jp", "8f f3 a1", utf8({R})},  // JIS X 0212's user-defined rows
      {"euc-jp", "8f f3 a1 41 8f fe fe", utf8({R, 'A', R})},
      {"euc-jp", "8f a1 41", utf8({R, 'A'})},
      {"euc-jp", "8f a1", utf8({R})},
      {"euc-jp", "ad a1 f9 a1", utf8({0x2460, 0x7E8A})},  // the NEC rows 13 and 89
      {"euc-jp", "80 a0 ff", utf8({R, R, R})},
      {"shift_jis", "ed 40 fc 4b", utf8({0x7E8A, 0x9ED1})},
      {"shift_jis", "a0 fd fe ff", utf8({R, R, R, R})},
      {"shift_jis", "81", utf8({R})},
      {"iso-2022-jp", "1b 24 42 2d 21 7e 7e", utf8({0x2460, R})},
      {"gbk", "80 ff a1 a1", utf8({0x20AC, R, 0x3000})},
      {"gb18030", "80 ff", utf8({0x20AC, R})},
      {"gbk", "a6 d9 a6 df fe 59 fe a0", utf8({0xFE10, 0xFE16, 0x9FB4, 0x9FBB})},  // no longer private use
      {"gb18030", "a6 d9 fe 59", utf8({0xFE10, 0x9FB4})},
      {"gb18030", "a8 bc a3 a0", utf8({0x1E3F, 0x3000})},
      {"gb18030", "84 31 a4 39 90 30 81 30 e3 32 9a 35", utf8({0xFFFF, 0x10000, 0x10FFFF})},
      {"gb18030", "81 30 81 30 81 35 f4 37", utf8({0x80, 0xE7C7})},
      {"gb18030", "84 31 a5 30", utf8({R})},                 // a four-byte form with no code point
      {"gb18030", "e3 32 9a 36 fe 39 fe 39", utf8({R, R})},  // beyond U+10FFFF
      {"gb18030", "81 30 81 20", utf8({R, '0', R, ' '})},
      {"gb18030", "81 30 81 ff", utf8({R, '0', R})},
      {"gb18030", "81 30", utf8({R})},
      {"gb18030", "81 30 81", utf8({R})},
      {"gb18030", "81", utf8({R})},
  };
  for (const auto& c : cases) {
    // Several rows share a label, so the trace adds the bytes to identify the failing one.
    SCOPED_TRACE(std::string(c.label) + ": " + c.bytes);
    EXPECT_EQ(decode_to_utf8(hex(c.bytes), c.label), c.text);
  }
}

TEST(EncodingDecode, ByteOrderMarkWinsOverTheLabel) {
  struct Case {
    const char* label;
    const char* bytes;
    std::string text;
  };
  // A mark decides the encoding before the label is looked at, and it is removed from the text.
  // Thus ff fe under utf-16be is read as little-endian, and hz-gb-2312, which otherwise yields a
  // lone U+FFFD, decodes normally after fe ff. Without a mark, empty input stays empty even for
  // the replacement encoding. Two bytes of the three-byte UTF-8 mark do not count, so windows-1252
  // reads ef bb as two letters.
  const Case cases[] = {
      {"windows-1252", "ef bb bf 68 c3 a9", "h\xC3\xA9"},
      {"utf-8", "ef bb bf ef bb bf 41", utf8({0xFEFF, 'A'})},  // only one mark is removed
      {"", "ef bb bf", ""},
      {"utf-8", "ff fe 41 00", "A"},
      {"shift_jis", "fe ff 00 41 30 42", utf8({'A', 0x3042})},
      {"utf-16be", "ff fe 41 00", "A"},
      {"utf-16le", "fe ff 00 41", "A"},
      {"hz-gb-2312", "fe ff 00 41", "A"},
      {"windows-1252", "ef bb", utf8({0xEF, 0xBB})},  // an incomplete mark is text
      {"utf-16le", "41 00", "A"},
      {"hz-gb-2312", "41 42 43", utf8({R})},  // the replacement encoding: one U+FFFD for any input
      {"replacement", "", ""},
      {"x-unknown", "c3 a9", "\xC3\xA9"},  // an unknown label is UTF-8
      {"", "c3 a9 ff", utf8({0xE9, R})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.bytes);
    EXPECT_EQ(decode_to_utf8(hex(c.bytes), c.label), c.text);
  }
}

TEST(EncodingContentType, CharsetParameter) {
  struct Case {
    const char* value;
    const char* charset;  // nullptr: none
  };
  // The parameter name is matched without regard to case, but the value keeps its own case and is
  // not checked against the known labels. In a quoted value a backslash escape is undone, so
  // "a\"b" gives a"b, and text after the closing quote is ignored. A quoted empty value counts as
  // a result, whereas an unquoted empty one is passed over and the search goes on to the next
  // parameter. A malformed type or a control character other than tab voids the whole header.
  const Case cases[] = {
      {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/html;charset=\"utf-8\"", "utf-8"},
      {"TEXT/HTML; CHARSET=gbk", "gbk"},
      {"text/html;\tcharset=koi8-r", "koi8-r"},
      {" text/html ; charset=big5  ", "big5"},
      {"text/html; ;charset=koi8-r", "koi8-r"},
      {"text/html; foo=bar; charset=utf-16", "utf-16"},
      {"text/html; charset=utf-8; charset=latin1", "utf-8"},  // the first one counts
      {"text/html; charset=\"utf-8\" trailing", "utf-8"},
      {"text/html; charset=\"a\\\"b\"", "a\"b"},
      {"text/html; charset=\"\"", ""},
      {"text/html; charset=;charset=latin1", "latin1"},  // an empty value is skipped
      {"text/plain", nullptr},
      {"text/plain; charset=", nullptr},
      {"text/plain; charset", nullptr},
      {"text/plain; charset =utf-8", nullptr},  // "charset " is not a parameter name
      {"charset=utf-8", nullptr},               // no type/subtype
      {"/html; charset=utf-8", nullptr},
      {"text/ html; charset=utf-8", nullptr},
      {"text/h(tml; charset=utf-8", nullptr},
      {"text/html; charset=\xC3\xA9", nullptr},  // not visible ASCII: the header is ignored
      {"text/html; charset=utf-8\x7F", nullptr},
      {"text/html; charset=utf-8\r\n", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = charset_from_content_type(c.value);
    // A null charset means that no value is expected; the empty string is a real expected value
    // and takes the first branch.
    if (c.charset) {
      EXPECT_EQ(got, std::optional<std::string>(c.charset));
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

TEST(EncodingContentType, BodyDecodedByItsCharset) {
  struct Case {
    // nullopt stands for a response without the header, which is distinct from a header that names
    // no charset; both are decoded as UTF-8. The views point at string literals, so they stay
    // valid for the whole test.
    std::optional<std::string_view> content_type;
    const char* bytes;
    std::string text;
  };
  // These rows join the charset rule to the decoder. The byte-order mark still outranks the
  // header, as the windows-1252 row shows, and a charset that is no known label falls back to
  // UTF-8, so c3 a9 remains one letter. Plain utf-16 means little-endian: 7b 00 7d 00 becomes
  // "{}". JSON gets no special handling, so a lone e9 without a charset is a UTF-8 error.
  const Case cases[] = {
      {"text/html; charset=ISO-8859-1", "e9 80", utf8({0xE9, 0x20AC})},  // ISO-8859-1 is windows-1252
      {"text/html; charset=windows-1252", "ef bb bf 68 c3 a9", "h\xC3\xA9"},
      {"text/plain; charset=x-made-up", "c3 a9", "\xC3\xA9"},
      {"text/plain; charset=\"koi8-r\"", "c1", utf8({0x0430})},
      {"application/json; charset=utf-16", "7b 00 7d 00", "{}"},
      {"application/json", "e9", utf8({R})},
      {std::nullopt, "c3 a9 ff", utf8({0xE9, R})},
      {"text/plain; charset=latin1\xC3\xA9", "e9", utf8({R})},  // header ignored: UTF-8
  };
  for (const auto& c : cases) {
    // value_or supplies a printable text for the row without a header, because reading an empty
    // optional directly would be undefined.
    SCOPED_TRACE(std::string(c.content_type.value_or("(none)")) + ": " + c.bytes);
    EXPECT_EQ(decode_body_for_content_type(hex(c.bytes), c.content_type), c.text);
  }
}

}  // namespace
}  // namespace vhx
