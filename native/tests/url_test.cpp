// The URL parser against the URL Standard's conformance vectors (urltestdata.json,
// toascii.json), plus the parts of the parsed record that the host guards rely on.
#include "url.hpp"

#include "core.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vhx {
namespace {

// The vectors live in the repository, under testdata/wpt-url/.
std::string testdata_dir() { return VHX_TESTDATA_DIR; }

// The vectors contain lone UTF-16 surrogates (\uD800), which a browser turns into U+FFFD
// before parsing; the JSON reader refuses them, so they are replaced first.
std::string replace_lone_surrogates(const std::string& text) {
  // Reads four hex digits at `at` into v and answers false when the text is too short or a
  // character is no hex digit. After a false answer v may hold a partial value, so callers use it
  // only on success.
  auto hex4 = [&](size_t at, unsigned& v) {
    if (at + 4 > text.size()) return false;
    v = 0;
    for (size_t i = at; i < at + 4; ++i) {
      char c = text[i];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      // Shifts the digits in from the left: "D800" goes 13, 216, 3456, 55296, which is 0xD800.
      v = v * 16 + d;
    }
    return true;
  };
  std::string out;
  // The output ends up exactly as long as the input, since a replaced escape and its replacement
  // both take six characters.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Ordinary characters, and a backslash that is the very last character, are copied as they
    // are.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    unsigned v = 0;
    if (text[i + 1] != 'u' || !hex4(i + 2, v)) {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    unsigned low = 0;
    if (v >= 0xD800 && v <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        hex4(i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
    } else if (v >= 0xD800 && v <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text, i, 6);
      i += 6;
    }
  }
  return out;
}

Json load_json(const std::string& name) {
  const std::string path = testdata_dir() + "/wpt-url/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file is reported here and yields an empty list; the callers' minimum counts then
    // fail as well.
    ADD_FAILURE() << "cannot open " << path;
    return Json::array();
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(replace_lone_surrogates(ss.str()));
}

const Json& url_vectors() {
  // Read once, on the first call, and shared by the three groups of vectors.
  static const Json data = load_json("urltestdata.json");
  return data;
}

bool has_special_scheme(const std::string& href_or_input) {
  for (const char* s : {"http:", "https:", "ws:", "wss:", "ftp:", "file:"}) {
    // rfind with position 0 tests for a prefix only. The colon in the list keeps a longer scheme
    // that merely begins with "http" from matching.
    if (href_or_input.rfind(s, 0) == 0) return true;
  }
  return false;
}

// The attribute getters of a browser's URL object, from the parsed record.
struct Attributes {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

Attributes attributes_of(const Url& u) {
  Attributes a;
  a.href = u.href();
  a.protocol = u.scheme + ":";
  a.username = u.username;
  a.password = u.password;
  a.host = u.host_and_port();
  a.hostname = u.host;
  // The getter gives an empty string when the record holds no port.
  a.port = u.port ? std::to_string(*u.port) : "";
  a.pathname = u.path;
  // A missing query and an empty one look alike through the getter: both give "", without the
  // question mark. The fragment below follows the same rule.
  a.search = (u.query && !u.query->empty()) ? "?" + *u.query : "";
  a.hash = (u.fragment && !u.fragment->empty()) ? "#" + *u.fragment : "";
  return a;
}

// Special and Other divide the vectors that should parse, by the scheme of their expected href;
// Failure holds those that must be refused.
enum class Group { Special, Other, Failure };

// Runs every vector of one group; answers the number run.
int run_vectors(Group group) {
  int run = 0;
  for (const Json& t : url_vectors()) {
    if (!t.is_object()) continue;  // comments
    const bool failure = t.value("failure", false);
    const std::string input = t["input"].get<std::string>();
    if (group == Group::Failure && !failure) continue;
    if (group != Group::Failure) {
      if (failure) continue;
      // The group follows the expected href and not the input, because a relative input names no
      // scheme of its own.
      const bool special = has_special_scheme(t["href"].get<std::string>());
      if ((group == Group::Special) != special) continue;
    }
    // Counted before the checks, so a vector that fails still counts towards the minimum the tests
    // ask for.
    ++run;
    std::optional<Url> base;
    std::string base_text = "(none)";
    // A vector may leave its base out or set it to null; both mean that the input is parsed
    // without one.
    if (t.contains("base") && !t["base"].is_null()) {
      base_text = t["base"].get<std::string>();
      base = parse_url(base_text);
      if (!base) {
        ADD_FAILURE() << "base does not parse: " << base_text;
        continue;
      }
    }
    // Names the vector in each failure message up to the end of this round.
    SCOPED_TRACE("input <" + input + "> base <" + base_text + ">");
    auto url = parse_url(input, base ? &*base : nullptr);
    if (failure) {
      // The streamed part is evaluated only when the expectation fails, which is when url holds a
      // value, so the dereference is sound.
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    const Attributes a = attributes_of(*url);
    EXPECT_EQ(a.href, t["href"].get<std::string>());
    EXPECT_EQ(a.protocol, t["protocol"].get<std::string>());
    EXPECT_EQ(a.username, t["username"].get<std::string>());
    EXPECT_EQ(a.password, t["password"].get<std::string>());
    EXPECT_EQ(a.host, t["host"].get<std::string>());
    EXPECT_EQ(a.hostname, t["hostname"].get<std::string>());
    EXPECT_EQ(a.port, t["port"].get<std::string>());
    EXPECT_EQ(a.pathname, t["pathname"].get<std::string>());
    EXPECT_EQ(a.search, t["search"].get<std::string>());
    EXPECT_EQ(a.hash, t["hash"].get<std::string>());
    // Not all vectors state an origin, so it is compared only where one is given.
    if (t.contains("origin")) EXPECT_EQ(url->origin(), t["origin"].get<std::string>());

    // A serialised URL parses back to itself.
    auto again = parse_url(a.href);
    if (!again) {
      ADD_FAILURE() << "href does not parse again: " << a.href;
      continue;
    }
    // Serialising must be stable: parsing the href, this time without a base, and writing it out
    // again may not change a character.
    EXPECT_EQ(again->href(), a.href);
  }
  return run;
}

// The minimum counts keep these tests from passing when the data file is empty, cut short or
// sorted into the wrong group.
TEST(UrlStandardVectors, SpecialSchemes) { EXPECT_GT(run_vectors(Group::Special), 200); }
TEST(UrlStandardVectors, FailureVectors) { EXPECT_GT(run_vectors(Group::Failure), 200); }
TEST(UrlStandardVectors, OtherSchemes) { EXPECT_GT(run_vectors(Group::Other), 80); }

// toascii.json: the host a browser gives "https://{input}/x", or a failure.
TEST(UrlStandardVectors, DomainToAscii) {
  const Json data = load_json("toascii.json");
  int run = 0;
  for (const Json& t : data) {
    if (!t.is_object()) continue;
    ++run;
    const std::string input = t["input"].get<std::string>();
    SCOPED_TRACE("input <" + input + ">");
    auto url = parse_url("https://" + input + "/x");
    // A null output marks a name that must be refused, so the whole URL has to fail.
    if (t["output"].is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed with host " << url->host;
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->host, t["output"].get<std::string>());
      // The input carries no port, so the host with port must equal the bare host.
      EXPECT_EQ(url->host_and_port(), t["output"].get<std::string>());
    }
  }
  EXPECT_GT(run, 40);
}

// The host guards decide on the host kind and its numeric value, not only the text.
TEST(UrlHosts, KindsAndAddresses) {
  struct Case {
    const char* input;
    HostKind kind;
    const char* host;
    uint32_t ipv4;
  };
  const Case cases[] = {
      {"https://EXAMPLE.com./", HostKind::Domain, "example.com.", 0},
      {"https://%65xample.com/", HostKind::Domain, "example.com", 0},
      {"https://2130706433/", HostKind::Ipv4, "127.0.0.1", 0x7F000001},
      {"https://0x7f.1/", HostKind::Ipv4, "127.0.0.1", 0x7F000001},
      {"https://0177.0.0.1/", HostKind::Ipv4, "127.0.0.1", 0x7F000001},
      {"https://127.1./", HostKind::Ipv4, "127.0.0.1", 0x7F000001},
      {"https://10.0.0.1:8443/a", HostKind::Ipv4, "10.0.0.1", 0x0A000001},
      {"https://%31%30.0.0.1/", HostKind::Ipv4, "10.0.0.1", 0x0A000001},
      {"https://0/", HostKind::Ipv4, "0.0.0.0", 0},
      {"https://[::1]/", HostKind::Ipv6, "[::1]", 0},
      {"https://[0:0:0:0:0:ffff:7f00:1]/", HostKind::Ipv6, "[::ffff:7f00:1]", 0},
      {"https://[::ffff:127.0.0.1]/", HostKind::Ipv6, "[::ffff:7f00:1]", 0},
      {"https://xn--nxasmq6b.com/", HostKind::Domain, "xn--nxasmq6b.com", 0},
      {"https://B\xC3\xBC\x63her.de/", HostKind::Domain, "xn--bcher-kva.de", 0},
      {"sc://Host/", HostKind::Opaque, "Host", 0},
      {"sc:///x", HostKind::Empty, "", 0},
      {"file://localhost/etc", HostKind::Empty, "", 0},
      {"mailto:a@b", HostKind::None, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = parse_url(c.input);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->host_kind, c.kind);
    EXPECT_EQ(u->host, c.host);
    // The number is compared for IPv4 hosts only; the zeros in the other rows are fillers.
    if (c.kind == HostKind::Ipv4) EXPECT_EQ(u->ipv4, c.ipv4);
  }
  auto v6 = parse_url("https://[2001:db8::ff00:42:8329]/");
  ASSERT_TRUE(v6.has_value());
  // The text names five groups, so "::" stands for the three zeros in the middle.
  const std::array<uint16_t, 8> want{0x2001, 0x0db8, 0, 0, 0, 0xff00, 0x0042, 0x8329};
  EXPECT_EQ(v6->ipv6, want);
  EXPECT_EQ(v6->host, "[2001:db8::ff00:42:8329]");
}

// Texts whose host a naive parser reads differently; what the guards see must be the
// browser's reading, and the serialisation is what goes on the wire.
TEST(UrlHosts, AmbiguousAuthorities) {
  struct Case {
    const char* input;
    const char* host;  // nullptr: refused
    const char* href;
  };
  // With https a backslash counts as a slash, so in the first row it ends the authority and
  // "@evil.com" falls into the path. Written as %5C it is no separator, so everything before the @
  // is user information and the host is evil.com. Other rows show the default port 443 dropped,
  // tabs and newlines removed, and numbers out of range refused: port 65536, address part 256, and
  // 999999999999, which does not fit in 32 bits.
  const Case cases[] = {
      {"https://api.openai.com\\@evil.com/", "api.openai.com", "https://api.openai.com/@evil.com/"},
      {"https://api.openai.com%5C@evil.com/", "evil.com", "https://api.openai.com%5C@evil.com/"},
      {"https://evil.com\\@api.openai.com/", "evil.com", "https://evil.com/@api.openai.com/"},
      {"https://evil.com#@api.openai.com/", "evil.com", "https://evil.com/#@api.openai.com/"},
      {"https://evil.com?@api.openai.com/", "evil.com", "https://evil.com/?@api.openai.com/"},
      {"https://user:pw@api.openai.com:443/v1", "api.openai.com", "https://user:pw@api.openai.com/v1"},
      {"https:\\\\api.openai.com\\v1", "api.openai.com", "https://api.openai.com/v1"},
      {"  https://api.openai.com/\t\nv1 ", "api.openai.com", "https://api.openai.com/v1"},
      {"https://api.openai.com:65536/", nullptr, nullptr},
      {"https://a b.com/", nullptr, nullptr},
      {"https://a%00b.com/", nullptr, nullptr},
      {"https://1.2.3.4.5/", nullptr, nullptr},  // ends in a number, so it must be an address
      {"https://1.2.3.4.x/", "1.2.3.4.x", "https://1.2.3.4.x/"},
      {"https://1.2.3.256/", nullptr, nullptr},
      {"https://999999999999/", nullptr, nullptr},
      {"https:///", nullptr, nullptr},
      {"//api.openai.com/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = parse_url(c.input);
    if (!c.host) {
      // The host in the table is null for input that must not parse at all, and its href is then
      // unused.
      EXPECT_FALSE(u.has_value()) << u->href();
      continue;
    }
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->host, c.host);
    // Checks that the written form carries the same reading as the host, for example with the
    // backslash turned into a slash.
    EXPECT_EQ(u->href(), c.href);
  }
}

TEST(UrlHosts, DomainToAsciiDirect) {
  EXPECT_EQ(domain_to_ascii("EXAMPLE.Com"), "example.com");
  EXPECT_EQ(domain_to_ascii("\xE2\x98\x83.net"), "xn--n3h.net");
  EXPECT_EQ(domain_to_ascii("a--b.c"), "a--b.c");  // hyphens are not checked
  EXPECT_EQ(domain_to_ascii(""), std::nullopt);
  EXPECT_EQ(domain_to_ascii("xn--a.com"), std::nullopt);         // bad punycode
  EXPECT_EQ(domain_to_ascii("\xEF\xBF\xBD.com"), std::nullopt);  // U+FFFD is disallowed
  // Right-to-left names: all-ASCII labels are exempt from the bidi rule, other labels are not.
  EXPECT_EQ(domain_to_ascii("1.\xD9\x8A"), "1.xn--mhb");
  // The second label starts with a digit, which the bidi rule would refuse, but it is all ASCII
  // and so passes.
  EXPECT_EQ(domain_to_ascii("\xD9\x8A.1x"), "xn--mhb.1x");
  EXPECT_EQ(domain_to_ascii("0\xC3\xA0.\xD7\x90"), std::nullopt);  // "0à" starts with a digit
  // The literal is split because "a" is a hex digit and would otherwise extend the escape before
  // it.
  EXPECT_EQ(domain_to_ascii("\xD9\x8A"
                            "a"),
            std::nullopt);  // mixed directions in one label
}

TEST(UrlSerialisers, Ipv6Compression) {
  struct Case {
    std::array<uint16_t, 8> a;
    const char* text;
  };
  // The rows call the serialiser directly, without the parser. In the last one the run of four
  // zeros becomes "::", while the single zero at the end is written out; groups appear in
  // lower-case hex without leading zeros.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "[::]"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "[::1]"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "[1::]"},
      {{1, 0, 1, 0, 0, 1, 0, 0}, "[1:0:1::1:0:0]"},     // first of equal runs
      {{1, 0, 0, 1, 0, 0, 0, 1}, "[1:0:0:1::1]"},       // longest run
      {{1, 2, 3, 4, 5, 6, 0, 8}, "[1:2:3:4:5:6:0:8]"},  // a single zero is not compressed
      {{0xffff, 0xabcd, 0, 0, 0, 0, 0x10, 0}, "[ffff:abcd::10:0]"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_ipv6(c.a), c.text);
  // The highest byte comes first: C0, A8, 00 and 01 are 192, 168, 0 and 1.
  EXPECT_EQ(serialize_ipv4(0xC0A80001), "192.168.0.1");
}

}  // namespace
}  // namespace vhx
