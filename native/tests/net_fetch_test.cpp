// fetch_public_url against the scripted TLS server. Inside the test namespace every name
// resolves to loopback, which the command refuses to connect to; the tests that need an answer
// go through the environment's proxy (the test server also acts as one), where the proxy makes
// the connection and only the names are checked.
#include "net.hpp"
#include "net_fixture.hpp"

#include <thread>

namespace vhx::nettest {
namespace {

constexpr const char* kProxy = "http://127.0.0.1:443";

class NetFetch : public ::testing::Test {
 protected:
  void SetUp() override { VHX_REQUIRE_TEST_NAMESPACE(); }
};

TEST_F(NetFetch, RefusesToConnectToANameThatResolvesToLoopback) {
  TlsServer server([](const SeenRequest&, Conn& c) { c.send(response(200, {}, "should not be reached")); });
  EXPECT_EQ(fetch_public_url("https://public.vhx.test/page").error,
            "Request failed: refused to connect to the non-public address 127.0.0.1");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(NetFetch, GetsThePageThroughTheProxyAsUtf8) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // Latin-1 bytes under a charset label that is not consulted
    c.send(response(404, {{"Content-Type", "text/html; charset=ISO-8859-1"}, {"X-Seen", r.method + " " + r.target}},
                    "caf\xE9 \xC3\xA9"));
  });
  ScopedEnv proxy("https_proxy", kProxy);
  Outcome o = fetch_public_url("https://public.vhx.test/a?b=c#d");
  ASSERT_TRUE(o.ok) << o.error;
  Json r = parse_result(o);
  EXPECT_EQ(r["status"], 404);
  EXPECT_EQ(r["body"], "caf\xEF\xBF\xBD \xC3\xA9");
  EXPECT_EQ(r["headers"]["x-seen"], "GET /a?b=c");
  const SeenRequest seen = server.requests().at(0);
  EXPECT_TRUE(seen.via_proxy);
  EXPECT_EQ(seen.sni, "public.vhx.test");
  EXPECT_EQ(seen.body, "");
  for (const auto& [name, value] : seen.headers) EXPECT_TRUE(name == "Host" || name == "Accept") << name;
}

// Each fetch connects anew, so the address of every connection it uses is the one it checked.
TEST_F(NetFetch, NeverSendsARequestOnAnEarlierConnection) {
  TlsServer server([](const SeenRequest& r, Conn& c) { c.send(response(200, {}, r.target)); });
  {
    ScopedEnv proxy("https_proxy", kProxy);
    for (const char* path : {"/1", "/2", "/3"}) {
      Outcome o = fetch_public_url(std::string("https://public.vhx.test") + path);
      ASSERT_TRUE(o.ok) << o.error;
      EXPECT_EQ(parse_result(o)["body"], path);
    }
    EXPECT_EQ(server.connections(), 3);
  }
  // the proxied connections are gone: without the proxy the address is checked again
  EXPECT_EQ(fetch_public_url("https://public.vhx.test/4").error,
            "Request failed: refused to connect to the non-public address 127.0.0.1");
  EXPECT_EQ(server.connections(), 3);
}

// Through a proxy only the names are checked, so the program alone decides whether a request
// goes through it: the HTTP client's own reading of no_proxy, with other rules, never makes it
// connect directly where the connected address is not checked.
TEST_F(NetFetch, TheProgramAloneDecidesWhetherTheProxyIsUsed) {
  TlsServer server(
      [](const SeenRequest& r, Conn& c) { c.send(response(200, {}, r.via_proxy ? "proxied" : "direct")); });
  ScopedEnv proxy("https_proxy", kProxy);
  struct Case {
    const char* no_proxy;
    const char* url;
    const char* answer;  // the body, or the error text
  };
  for (const Case& k : {
           Case{".vhx.test", "https://public.vhx.test./p", "proxied"},  // a trailing dot
           Case{"vhx.test", "https://public.vhx.test./p", "proxied"},
           Case{"other.example\t.vhx.test", "https://public.vhx.test/p", "proxied"},  // entries apart by a tab
           Case{"other.example\tpublic.vhx.test", "https://public.vhx.test/p", "proxied"},
           // exempt by the program's rules: no proxy, and the connected address is checked
           Case{"other.example, .vhx.test", "https://public.vhx.test/p",
                "Request failed: refused to connect to the non-public address 127.0.0.1"},
       }) {
    SCOPED_TRACE(std::string(k.no_proxy) + " " + k.url);
    ScopedEnv exempt("no_proxy", k.no_proxy);
    Outcome o = fetch_public_url(k.url);
    if (o.ok) EXPECT_EQ(parse_result(o)["body"], k.answer);
    else EXPECT_EQ(o.error, k.answer);
  }
  for (const auto& r : server.requests()) EXPECT_TRUE(r.via_proxy) << r.sni << r.target;
}

TEST_F(NetFetch, LimitsTheBodyToTenMebibytes) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    size_t n = std::stoul(r.target.substr(1));
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n");
    const std::string block(64 * 1024, 'x');
    for (size_t sent = 0; sent < n;) {
      size_t k = std::min(block.size(), n - sent);
      if (!c.send(std::string_view(block).substr(0, k))) return;
      sent += k;
    }
  });
  ScopedEnv proxy("https_proxy", kProxy);
  Outcome o = fetch_public_url("https://public.vhx.test/10485760");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(parse_result(o)["body"].get<std::string>().size(), 10485760u);
  EXPECT_EQ(fetch_public_url("https://public.vhx.test/10485761").error,
            "Response too large (10485761 bytes, limit 10485760)");
  // the whole body is counted, though no more than the limit is kept
  EXPECT_EQ(fetch_public_url("https://public.vhx.test/31457280").error,
            "Response too large (31457280 bytes, limit 10485760)");
}

TEST_F(NetFetch, FollowsRedirectsOnlyToPublicHttpsAddresses) {
  std::string location;
  TlsServer server([&](const SeenRequest& r, Conn& c) {
    if (r.sni == "public.vhx.test") c.send(response(302, {{"Location", location}}, ""));
    else c.send(response(200, {}, "landed at " + r.sni + r.target));
  });
  ScopedEnv proxy("https_proxy", kProxy);
  location = "https://other.vhx.test/there";
  Outcome o = fetch_public_url("https://public.vhx.test/go");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(parse_result(o)["body"], "landed at other.vhx.test/there");

  struct Case {
    const char* location;
    const char* refused;
  };
  for (const Case& k :
       {Case{"https://127.0.0.1/", "https://127.0.0.1"}, Case{"https://2130706433/", "https://127.0.0.1"},
        Case{"https://[::ffff:10.0.0.1]/", "https://[::ffff:a00:1]"},
        Case{"https://printer.local/", "https://printer.local"},
        Case{"http://other.vhx.test/", "http://other.vhx.test"}}) {
    SCOPED_TRACE(k.location);
    location = k.location;
    EXPECT_EQ(fetch_public_url("https://public.vhx.test/go").error,
              std::string("Request failed: redirect refused: ") + k.refused);
  }
}

TEST_F(NetFetch, ChecksTheServersCertificate) {
  TlsServer server([](const SeenRequest&, Conn& c) { c.send(response(200, {}, "should not be read")); });
  ScopedEnv proxy("https_proxy", kProxy);
  // a name that the certificate does not carry, and a certificate that no trusted CA signed
  for (const char* url : {"https://unnamed.vhx.test/", "https://rogue.vhx.test/"}) {
    SCOPED_TRACE(url);
    std::string err = fetch_public_url(url).error;
    EXPECT_TRUE(err.starts_with("Request failed: ")) << err;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetFetch, GivesUpAfterTwentySecondsInAll) {
  Gate release;
  TlsServer server([&](const SeenRequest& r, Conn& c) {
    if (r.target == "/silent") {
      release.wait(std::chrono::seconds(30));
      return c.drop();
    }
    // the head at once, then a byte every half second: more than 20 s for the whole body
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    for (int i = 0; i < 100 && !release.wait(std::chrono::milliseconds(500)); ++i)
      if (!c.send("x")) return;
  });
  ScopedEnv proxy("https_proxy", kProxy);
  std::string silent, slow;
  auto started = std::chrono::steady_clock::now();
  std::thread a([&] { silent = fetch_public_url("https://public.vhx.test/silent").error; });
  std::thread b([&] { slow = fetch_public_url("https://other.vhx.test/slow").error; });
  a.join();
  b.join();
  auto took = std::chrono::steady_clock::now() - started;
  release.open();
  EXPECT_TRUE(silent.starts_with("Request failed: ")) << silent;
  EXPECT_TRUE(slow.starts_with("Read body failed: ")) << slow;
  EXPECT_GE(took, std::chrono::seconds(19));
  EXPECT_LT(took, std::chrono::seconds(29));
}

}  // namespace
}  // namespace vhx::nettest
