// http_request against the scripted TLS server, reached through the real host names.
#include "bridge_message.hpp"
#include "dispatch.hpp"
#include "net.hpp"
#include "net_fixture.hpp"
#include "text.hpp"

#include <future>
#include <map>

namespace vhx::nettest {
namespace {

// Runs http_request, and in places stream_chat_request and the bridge, end to end against a
// scripted TLS server. Each test gives its own TlsServer a handler that writes the answer, makes
// the call, then compares the Outcome with what the server recorded. The counts of requests and
// connections show what the Outcome cannot: that a call was refused before sending, reused a
// connection or was sent twice. Handlers run while the test's thread is blocked in the call, so
// locals they capture must be declared before the server and outlive it.
ApiRequest request(std::string url, std::string method = "GET", Headers headers = {},
                   std::optional<std::string> body = std::nullopt) {
  return ApiRequest{std::move(url), std::move(method), std::move(headers), std::move(body)};
}

class NetHttp : public ::testing::Test {
 protected:
  // Placed in SetUp because gtest does not run the test body after a fatal failure or a skip
  // raised here.
  void SetUp() override { VHX_REQUIRE_TEST_NAMESPACE(); }
};

TEST_F(NetHttp, ReachesEachOfTheSevenHostsByItsRealName) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // Echoes the name from the TLS handshake and the one from the Host header, so the body shows
    // that both carry the real host name.
    c.send(response(200, {{"Content-Type", "text/plain"}}, r.sni + " " + r.header("Host").value_or("?")));
  });
  for (const char* host : {"tolmar.example", "www.tolmar.example", "api.orvek.example", "api.openai.com",
                           "api.anthropic.com", "api.mistral.ai", "generativelanguage.googleapis.com"}) {
    SCOPED_TRACE(host);
    Outcome o = http_request(request(std::string("https://") + host + "/who"));
    ASSERT_TRUE(o.ok) << o.error;
    Json r = parse_result(o);
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["body"], std::string(host) + " " + host);
  }
  // capital letters in the name pass the guard and are sent lower-cased
  Outcome o = http_request(request("https://API.OpenAI.COM/who"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(parse_result(o)["body"], "api.openai.com api.openai.com");
}

TEST_F(NetHttp, SendsTheMethodAndBodyAsTheRecordSays) {
  // One server serves all the cases below, so the last recorded request is the one of the current
  // case.
  TlsServer server([](const SeenRequest&, Conn& c) { c.send(response(204, {}, "")); });
  struct Case {
    const char* given;
    std::optional<std::string> body;
    const char* sent;
  };
  const std::string big(2 * 1024 * 1024, 'b');  // large enough for curl to want "Expect: 100-continue"
  // delete, put, post and get are expected to match in any letter case, while patch, head and the
  // empty text go out as GET. A GET still carries a body when the record has one, as the "get" row
  // with "q" shows.
  const std::vector<Case> cases = {
      {"delete", std::nullopt, "DELETE"},
      {"patch", std::nullopt, "GET"},
      {"head", std::nullopt, "GET"},
      {"", std::nullopt, "GET"},
      {"put", "x", "PUT"},
      {"POST", "", "POST"},
      {"get", "q", "GET"},
      {"post", big, "POST"},
      {"Post", std::nullopt, "POST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Outcome o = http_request(request("https://api.orvek.example/m", c.given, {}, c.body));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(parse_result(o)["status"], 204);
    const SeenRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.sent);
    EXPECT_EQ(seen.body, c.body.value_or(""));
    // An empty body is still a body: the row {"POST", ""} must send a Content-Length of 0, and the
    // big one 2097152.
    if (c.body) EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body->size()));
    // nothing is added for the body beyond its length
    EXPECT_FALSE(seen.header("Content-Type").has_value());
    // With this header the client would wait for an interim answer before sending the body.
    EXPECT_FALSE(seen.header("Expect").has_value());
  }
}

TEST_F(NetHttp, SendsTheCallersHeadersAsGiven) {
  TlsServer server([](const SeenRequest&, Conn& c) { c.send(response(200, {}, "ok")); });
  Outcome o = http_request(request("https://api.orvek.example/h", "POST",
                                   {{"Content-Type", "application/json"}, {"X-Empty", ""}, {"X-Varn-Key", "vk-1"}},
                                   R"({"a":1})"));
  ASSERT_TRUE(o.ok) << o.error;
  const SeenRequest seen = server.requests().back();
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // Compares with an optional, so a header that never arrived would not equal "". The check
  // matters because curl takes "X-Empty:" with nothing after the colon as an order to leave the
  // header out.
  EXPECT_EQ(seen.header("X-Empty"), "");
  EXPECT_EQ(seen.header("X-Varn-Key"), "vk-1");
  EXPECT_EQ(seen.body, R"({"a":1})");
  // By itself curl adds a form Content-Type to a POST with a body. Counting shows that the
  // caller's header replaces that one and does not join it.
  int content_types = 0;
  for (const auto& [n, v] : seen.headers) content_types += (n == "Content-Type");
  EXPECT_EQ(content_types, 1);
}

TEST_F(NetHttp, RefusesHeaderNamesThatAreNotTokensAndValuesThatBreakLines) {
  TlsServer server([](const SeenRequest&, Conn& c) { c.send(response(200, {}, "ok")); });
  const std::string url = "https://api.openai.com/h";
  struct Case {
    std::string name, value, error;
  };
  // A bad name is quoted in the message, while a bad value is not repeated, only the header it
  // belongs to. The last row gives the length 3 explicitly, since the literal would otherwise end
  // at its NUL and be the valid value "a".
  const std::vector<Case> cases = {
      {"Bad Name", "v", "invalid HTTP header name: \"Bad Name\""},
      {"X:y", "v", "invalid HTTP header name: \"X:y\""},
      {"", "v", "invalid HTTP header name: \"\""},
      {"X-A", "a\r\nInjected: 1", "invalid HTTP header value for X-A"},
      {"X-B", "a\nb", "invalid HTTP header value for X-B"},
      {"X-C", std::string("a\0b", 3), "invalid HTTP header value for X-C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = http_request(request(url, "post", {{c.name, c.value}}, "x"));
    // The method appears as the caller wrote it, "post", not in the form that would have been
    // sent.
    EXPECT_EQ(o.error, "Request failed: " + c.error + " (url: " + url + ", method: post)");
  }
  // The headers are checked before a connection is opened, not merely before the request is
  // written.
  EXPECT_EQ(server.connections(), 0);
}

// The HTTP client frames the request and speaks for the connection and the proxy; a caller's
// framing header would let a body carry a second, unchecked request.
TEST_F(NetHttp, RefusesHeadersThatFrameTheRequestOrSpeakToTheProxy) {
  TlsServer server([](const SeenRequest&, Conn& c) { c.send(response(200, {}, "ok")); });
  const std::string url = "https://api.orvek.example/h";
  // If a caller's "Content-Length: 0" went out with this body, a server would end the request at
  // the blank line and read these bytes as the next one.
  const std::string smuggled = "GET /second HTTP/1.1\r\nHost: api.orvek.example\r\n\r\n";
  // The names are refused in any letter case. Those starting with "proxy-" are refused by that
  // prefix, down to the bare "Proxy-"; the others are matched whole.
  for (const char* name : {"Content-Length", "content-length", "Transfer-Encoding", "HOST", "Connection", "TE", "te",
                           "Upgrade", "Proxy-Authorization", "proxy-connection", "PROXY-Anything", "Proxy-"}) {
    SCOPED_TRACE(name);
    // The forbidden header comes second, so a check that stopped after the first header would not
    // pass.
    Outcome o = http_request(request(url, "post", {{"X-Fine", "1"}, {name, "0"}}, smuggled));
    EXPECT_EQ(o.error, std::string("Request failed: forbidden HTTP header name: \"") + name + "\" (url: " + url +
                           ", method: post)");
    // The streaming call refuses the same names, but its message ends after the URL, without the
    // method.
    EXPECT_EQ(
        stream_chat_request([](const std::string&, const Json&) {}, request(url, "POST", {{name, "0"}}, "{}")).error,
        std::string("Request failed: forbidden HTTP header name: \"") + name + "\" (url: " + url + ")");
  }
  EXPECT_EQ(server.connections(), 0);

  // names that merely begin like them go out as given
  const Headers near = {{"Content-Length-Hint", "1"}, {"Hosts", "h"}, {"TEA", "t"}, {"Proxy", "p"}, {"X-Upgrade", "u"}};
  Outcome o = http_request(request(url, "post", near, "x"));
  ASSERT_TRUE(o.ok) << o.error;
  const SeenRequest seen = server.requests().back();
  for (const auto& [name, value] : near) EXPECT_EQ(seen.header(name), value) << name;
  EXPECT_EQ(seen.header("Content-Length"), "1");
  // The refused calls above left no trace, so the one request recorded is the one with the near
  // names.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(NetHttp, EveryStatusIsAnAnswerWithItsHeaderMap) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    int status = r.target == "/500" ? 500 : 404;
    c.send(response(status,
                    {{"Content-Type", "text/plain"},
                     {"X-Dup", "first"},
                     {"x-dup", "second"},
                     {"X-Bin", "caf\xC3\xA9"},
                     {"X-Keep", "kept"},
                     {"X-Keep", "\xFF"},
                     {"X-Tab", "a\tb"},
                     {"X-Varn-Tokens-Saved", "12"}},
                    "no such thing"));
  });
  for (const char* path : {"/404", "/500"}) {
    SCOPED_TRACE(path);
    Outcome o = http_request(request(std::string("https://api.orvek.example") + path));
    // A 404 or 500 is a successful call: ok only says that an answer arrived, and the caller reads
    // the status from the record.
    ASSERT_TRUE(o.ok) << o.error;
    // members in the record's order
    EXPECT_TRUE(outcome_json(o).starts_with(std::string("{\"status\":") + (path + 1) +
                                            ",\"body\":\"no such thing\",\"headers\":{"))
        << outcome_json(o);
    // Names are lower-cased, so "X-Dup" and "x-dup" fall together and the later value wins. A
    // value with bytes outside ASCII is skipped as if absent: "x-bin" is missing, and the second
    // "X-Keep" does not overwrite "kept". A tab inside a value is allowed. The content-length of
    // 13 counts "no such thing".
    Json h = parse_result(o)["headers"];
    EXPECT_EQ(h["x-dup"], "second");
    EXPECT_FALSE(h.contains("x-bin"));
    EXPECT_EQ(h["x-keep"], "kept");
    EXPECT_EQ(h["x-tab"], "a\tb");
    EXPECT_EQ(h["x-varn-tokens-saved"], "12");
    EXPECT_EQ(h["content-length"], "13");
    for (auto it = h.begin(); it != h.end(); ++it)
      EXPECT_EQ(it.key().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  }
}

TEST_F(NetHttp, DecodesTheBodyByItsCharset) {
  struct Case {
    const char* content_type;  // nullptr: none
    std::string bytes;
    std::string text;
  };
  // Without a usable charset the bytes are read as UTF-8, and each broken sequence becomes U+FFFD,
  // the bytes EF BF BD; so in "\xE9t\xE9" the "t" survives between two of them. A byte order mark
  // outranks the header: FE FF selects big-endian UTF-16 where no type is given. The literal with
  // the mark is split before "caf" because c, a and f are hex digits and would be swallowed by the
  // \xBF escape. Literals holding NUL bytes need their length spelled out.
  const std::vector<Case> cases = {
      {"text/plain; charset=ISO-8859-1", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},  // windows-1252: euro sign
      {"text/html; charset=windows-1252",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xC3\xA9"},  // the BOM wins and goes
      {"text/plain; charset=x-no-such-label", "caf\xC3\xA9\xFF", "caf\xC3\xA9\xEF\xBF\xBD"},
      {"text/plain; charset=\"UTF-16LE\"", std::string("h\0i\0", 4), "hi"},
      {"application/json", "\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},
      {nullptr, std::string("\xFE\xFF\0h", 4), "h"},
      {"text/plain; charset=koi8-r", "\xC1", "\xD0\xB0"},  // Cyrillic a
  };
  TlsServer server([&](const SeenRequest& r, Conn& c) {
    // The path carries the index of the case, so "/3" selects cases[3]. at() throws on an index
    // outside the table.
    const Case& k = cases.at(std::stoul(r.target.substr(1)));
    Headers h;
    if (k.content_type) h.emplace_back("Content-Type", k.content_type);
    c.send(response(200, h, k.bytes));
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].content_type ? cases[i].content_type : "(none)");
    Outcome o = http_request(request("https://tolmar.example/" + std::to_string(i)));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(parse_result(o)["body"], cases[i].text);
  }
}

TEST_F(NetHttp, SendsTheUrlAsTheUrlStandardReadsIt) {
  TlsServer server([](const SeenRequest& r, Conn& c) { c.send(response(200, {}, r.sni + " " + r.target)); });
  struct Case {
    const char* given;
    const char* seen;
  };
  // Dot segments are resolved, so "/./a/../b" becomes "/b", and the fragment is not sent. Text
  // that is already encoded stays so: %7E does not turn into "~". Characters are encoded by where
  // they stand: the quote in the query becomes %27, while "|", "^" and the brackets in the path go
  // out unchanged.
  for (const Case& c : {Case{"https://api.openai.com\\@evil.com/x", "api.openai.com /@evil.com/x"},
                        Case{"https://API.OPENAI.COM/./a/../b?q=a b#frag", "api.openai.com /b?q=a%20b"},
                        Case{"https://api.openai.com:443/%7Ex", "api.openai.com /%7Ex"},
                        Case{"https://api.openai.com/a|b^[c]/\xC3\xA9?x=\xC3\xA9&y='",
                             "api.openai.com /a|b^[c]/%C3%A9?x=%C3%A9&y=%27"}}) {
    SCOPED_TRACE(c.given);
    Outcome o = http_request(request(c.given));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(parse_result(o)["body"], c.seen);
  }
}

TEST_F(NetHttp, FollowsRedirectsBetweenAllowedHostsAndKeepsCredentialsWithTheirOrigin) {
  // "/start" leads to "/same" on the same origin and from there to another host, so one call shows
  // both what is kept and what is dropped.
  TlsServer server([](const SeenRequest& r, Conn& c) {
    if (r.target == "/start") c.send(response(302, {{"Location", "/same"}}, "moved"));
    else if (r.target == "/same") c.send(response(307, {{"Location", "https://api.openai.com/next"}}, ""));
    else if (r.target == "/keep") c.send(response(307, {{"Location", "/kept"}}, ""));
    else if (r.target == "/see-other") c.send(response(303, {{"Location", "https://api.openai.com/seen"}}, ""));
    else c.send(response(200, {{"Content-Type", "text/plain"}}, "at " + r.sni + r.target));
  });
  // The first six headers carry credentials and must stop at the origin's border; the last three
  // are ordinary. "API-Key" is written in mixed case to show that the match ignores case.
  const Headers creds = {{"Authorization", "Bearer t"},
                         {"Cookie", "c=1"},
                         {"X-Varn-Key", "vk"},
                         {"x-api-key", "sk"},
                         {"x-goog-api-key", "gk"},
                         {"API-Key", "ak"},
                         {"anthropic-version", "2023-06-01"},
                         {"X-Other", "o"},
                         {"Content-Type", "text/plain"}};
  Outcome o = http_request(request("https://api.orvek.example/start", "POST", creds, "B"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(parse_result(o)["status"], 200);
  EXPECT_EQ(parse_result(o)["body"], "at api.openai.com/next");
  auto seen = server.requests();
  // Stops the test before the indexed reads below if a hop is missing.
  ASSERT_EQ(seen.size(), 3u);
  // 302 after a POST: a GET without the body, same origin, credentials kept
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");
  // Content-Type described the body, so it goes when the body goes.
  EXPECT_FALSE(seen[1].header("Content-Type").has_value());
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer t");
  EXPECT_EQ(seen[1].header("x-api-key"), "sk");
  EXPECT_EQ(seen[1].header("x-goog-api-key"), "gk");
  EXPECT_EQ(seen[1].header("api-key"), "ak");
  // another origin: the credentials stay behind, the rest goes along
  EXPECT_EQ(seen[2].sni, "api.openai.com");
  // This hop is a 307, which keeps the method, but the 302 before it had already made the request
  // a GET without a body. The original POST does not come back.
  EXPECT_EQ(seen[2].method, "GET");
  for (const char* name : {"Authorization", "Cookie", "X-Varn-Key", "x-api-key", "x-goog-api-key", "api-key"})
    EXPECT_FALSE(seen[2].header(name).has_value()) << name;
  EXPECT_EQ(seen[2].header("X-Other"), "o");
  EXPECT_EQ(seen[2].header("anthropic-version"), "2023-06-01");

  // 307 keeps the method and the body
  o = http_request(request("https://api.orvek.example/keep", "put", {{"Content-Type", "text/plain"}}, "body!"));
  ASSERT_TRUE(o.ok) << o.error;
  // The list was copied before the last call, so it has to be fetched again to contain the new
  // requests.
  seen = server.requests();
  EXPECT_EQ(seen.back().target, "/kept");
  EXPECT_EQ(seen.back().method, "PUT");
  EXPECT_EQ(seen.back().body, "body!");
  EXPECT_EQ(seen.back().header("Content-Type"), "text/plain");

  // 303 turns a DELETE into a GET
  o = http_request(request("https://api.orvek.example/see-other", "DELETE"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(NetHttp, RefusesARedirectThatLeavesTheAllowlist) {
  // Shared with the handler by reference. It is set before each call, while no request is under
  // way, and declared before the server so that it outlives it.
  std::string location;
  TlsServer server([&](const SeenRequest& r, Conn& c) {
    // Any host other than the first answers 200, so a redirect followed by mistake would show up
    // as a successful call and in the record of requests.
    if (r.sni == "api.orvek.example") c.send(response(301, {{"Location", location}}, ""));
    else c.send(response(200, {}, "should not be reached"));
  });
  struct Case {
    const char* location;
    const char* refused;
  };
  for (const Case& k : {Case{"https://other.vhx.test/x", "https://other.vhx.test"},
                        Case{"http://api.openai.com/", "http://api.openai.com"},
                        Case{"https://x.api.openai.com/", "https://x.api.openai.com"},
                        Case{"https://127.0.0.1:443/", "https://127.0.0.1"}, Case{"data:text/plain,hi", "data:"}}) {
    SCOPED_TRACE(k.location);
    location = k.location;
    const std::string url = "https://api.orvek.example/go";
    EXPECT_EQ(http_request(request(url)).error,
              std::string("Request failed: redirect refused: ") + k.refused + " (url: " + url + ", method: GET)");
  }
  for (const auto& r : server.requests()) EXPECT_EQ(r.sni, "api.orvek.example");
}

TEST_F(NetHttp, FollowsTenRedirectsAndNoMore) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // Has to return before the number is read: "/loop" has nothing after its fifth character, and
    // std::stoi throws on an empty text. The cast to void lets the lambda return send's result and
    // still have no return value.
    if (r.target == "/loop") return (void)c.send(response(302, {{"Location", "https://api.orvek.example/loop"}}, ""));
    int n = std::stoi(r.target.substr(5));  // "/hop/N"
    if (n < 10) c.send(response(302, {{"Location", "/hop/" + std::to_string(n + 1)}}, ""));
    else c.send(response(200, {}, "arrived"));
  });
  Outcome o = http_request(request("https://api.orvek.example/hop/0"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(parse_result(o)["body"], "arrived");
  // "/hop/0" to "/hop/10" are eleven requests joined by ten redirects, exactly the limit.
  EXPECT_EQ(server.requests().size(), 11u);

  // The 302 turns the POST into a GET on the way, but the message still gives the method of the
  // original call.
  EXPECT_EQ(http_request(request("https://api.orvek.example/loop", "post")).error,
            "Request failed: too many redirects (more than 10) (url: https://api.orvek.example/loop, method: post)");
  // The first request and ten followed redirects make eleven; the eleventh redirect answer is read
  // but not followed.
  EXPECT_EQ(server.requests().size(), 11u + 11u);
}

TEST_F(NetHttp, TellsSendFailuresFromBodyFailures) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // Ends the connection before any status line, so the failure counts as one of sending.
    if (r.target == "/no-head") return c.drop();
    // Promises 100 bytes and delivers 10. The head is complete by then, so the failure belongs to
    // reading the body and gets the other prefix.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    c.drop();
  });
  // nobody listens on port 1
  std::string err = http_request(request("https://api.openai.com:1/x", "delete")).error;
  EXPECT_TRUE(err.starts_with("Request failed: ")) << err;
  EXPECT_TRUE(err.ends_with(" (url: https://api.openai.com:1/x, method: delete)")) << err;

  err = http_request(request("https://api.openai.com/no-head")).error;
  EXPECT_TRUE(err.starts_with("Request failed: ")) << err;

  err = http_request(request("https://api.openai.com/short-body")).error;
  EXPECT_TRUE(err.starts_with("Read body failed: ")) << err;
  // The message must go on after the prefix, with a reason of some kind.
  EXPECT_GT(err.size(), std::string("Read body failed: ").size());
}

TEST_F(NetHttp, UsesTheProxyThatTheEnvironmentNames) {
  // The same server plays both the proxy and the origin, and via_proxy tells which way a request
  // came.
  TlsServer server(
      [](const SeenRequest& r, Conn& c) { c.send(response(200, {}, r.via_proxy ? "proxied" : "direct")); });
  {
    ScopedEnv proxy("https_proxy", "http://127.0.0.1:443");
    Outcome o = http_request(request("https://api.mistral.ai/p"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(parse_result(o)["body"], "proxied");
    {
      // An entry with a leading dot exempts the hosts below that domain. The inner block ends the
      // exemption before no_proxy is set anew.
      ScopedEnv exempt("no_proxy", "example.org,.mistral.ai");
      o = http_request(request("https://api.mistral.ai/p"));
      ASSERT_TRUE(o.ok) << o.error;
      EXPECT_EQ(parse_result(o)["body"], "direct");
    }
    // entries the program does not read as exempting the host: the proxy is used all the same
    ScopedEnv tabbed("no_proxy", "example.org\t.mistral.ai");
    // The tab does not separate entries here, so ".mistral.ai" is not seen as an entry of its own.
    o = http_request(request("https://api.mistral.ai/p"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(parse_result(o)["body"], "proxied");
  }
  // Both variables are out of scope again, so the same request goes directly. The environment is
  // therefore read for each call, not once at the start.
  Outcome o = http_request(request("https://api.mistral.ai/p"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(parse_result(o)["body"], "direct");
}

// An exchange leaves its connection open for the next one to the same host; one that the server
// has closed since is not offered again, and the request goes out on a new connection.
TEST_F(NetHttp, KeepsTheConnectionForTheNextRequestToTheSameHost) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    c.send(response(200, {}, r.target));
    // Closes after a complete answer, so "/last" itself succeeds and only the request after it
    // meets a dead connection.
    if (r.target == "/last") c.close();
  });
  for (const char* path : {"/a", "/b", "/last", "/after"}) {
    Outcome o = http_request(request(std::string("https://api.anthropic.com") + path));
    ASSERT_TRUE(o.ok) << path << ": " << o.error;
    EXPECT_EQ(parse_result(o)["body"], path);
  }
  // "/a", "/b" and "/last" share the first connection, and "/after" needs the second.
  EXPECT_EQ(server.connections(), 2);
  // two at once each have a connection of their own
  auto one = std::async(std::launch::async, [] { return http_request(request("https://api.anthropic.com/x")); });
  // std::launch::async is needed for both calls: under the default policy they could be deferred
  // to get() and run one after the other.
  auto two = std::async(std::launch::async, [] { return http_request(request("https://api.anthropic.com/y")); });
  EXPECT_TRUE(one.get().ok);
  EXPECT_TRUE(two.get().ok);
  // Four requests from the loop and these two. The connections are not counted here, since whether
  // the two calls overlap depends on timing.
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(NetHttp, AKeptConnectionCarriesNothingOfTheRequestBefore) {
  TlsServer server([](const SeenRequest& r, Conn& c) { c.send(response(200, {}, r.method)); });
  Outcome post = http_request(
      request("https://api.anthropic.com/a", "PUT", {{"X-Trace", "one"}, {"Content-Type", "text/plain"}}, "payload"));
  ASSERT_TRUE(post.ok) << post.error;
  Outcome get = http_request(request("https://api.anthropic.com/b"));
  ASSERT_TRUE(get.ok) << get.error;
  EXPECT_EQ(parse_result(get)["body"], "GET");
  // The checks below prove something only if both requests used the same connection, so the test
  // stops if they did not.
  ASSERT_EQ(server.connections(), 1);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "payload");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/b");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].header("X-Trace").has_value());
  EXPECT_FALSE(seen[1].header("Content-Type").has_value());
  // The PUT before it announced 7 bytes for "payload"; a length left over from it would make the
  // server wait for a body that never comes.
  EXPECT_FALSE(seen[1].header("Content-Length").has_value());
}

// A server that reads a request on a kept connection and closes it unanswered: a request that
// changes something (POST, and PATCH, which the caller meant as a change) arrives exactly once and
// the call answers the send error; an idempotent one is sent again by the client on a new
// connection, and the server's answer to that one is the call's answer.
TEST_F(NetHttp, ARequestThatChangesSomethingIsNeverSentAgainOnANewConnection) {
  // Guards the arrivals map, which the handler writes while serving and the test reads after each
  // call.
  std::mutex m;
  std::map<std::string, int> arrivals;  // by target
  TlsServer server([&](const SeenRequest& r, Conn& c) {
    int n;
    {
      std::lock_guard lock(m);
      n = ++arrivals[r.target];
    }
    // Warm-up requests and second arrivals are answered; only the first arrival of a target loses
    // its connection. For "/GET/close" n is 1 and the connection is closed, then the client's
    // repeat makes n 2 and gets the 200.
    if (r.target.starts_with("/warm") || n > 1) return (void)c.send(response(200, {}, r.method));
    if (r.target.ends_with("/reset")) c.drop();
    else c.close();
  });
  struct Case {
    const char* method;
    std::optional<std::string> body;
    int arrivals;  // of the request that meets the closed connection
  };
  // PATCH is expected to arrive once although such a method is sent as GET. The decision to send
  // again must therefore rest on the method as the caller gave it, not on the one in the request
  // line.
  const std::vector<Case> cases = {
      {"POST", R"({"amount_usd":10})", 1},
      {"post", std::nullopt, 1},
      {"PATCH", R"({"a":1})", 1},
      {"GET", std::nullopt, 2},
      {"PUT", "{}", 2},
      {"delete", std::nullopt, 2},
  };
  for (const char* end : {"close", "reset"}) {
    for (const Case& c : cases) {
      // Keeps the method's letter case, so "/POST/close" and "/post/close" are counted apart and
      // no target is used twice.
      const std::string target = std::string("/") + c.method + "/" + end;
      SCOPED_TRACE(target);
      // the connection this one finds open
      Outcome warm = http_request(request("https://www.tolmar.example/warm" + target));
      ASSERT_TRUE(warm.ok) << warm.error;
      // Read after the warm-up, so that the comparison below counts only connections opened by the
      // request under test.
      const int connections = server.connections();
      Outcome o = http_request(request("https://www.tolmar.example" + target, c.method, {}, c.body));
      {
        std::lock_guard lock(m);
        EXPECT_EQ(arrivals[target], c.arrivals);
      }
      if (c.arrivals == 1) {
        // The warm-up left a connection open, yet one more is opened: such a request does not take
        // a kept connection, which the server might be closing at that moment.
        EXPECT_EQ(server.connections(), connections + 1) << "not on a connection of its own";
        ASSERT_FALSE(o.ok);
        EXPECT_TRUE(o.error.starts_with("Request failed: ")) << o.error;
        EXPECT_TRUE(o.error.ends_with(" (url: https://www.tolmar.example" + target + ", method: " + c.method + ")"))
            << o.error;
      } else {
        ASSERT_TRUE(o.ok) << o.error;
        // The answer is the one to the repeated request and echoes the method as sent, so "delete"
        // comes back as "DELETE".
        EXPECT_EQ(parse_result(o)["body"], ascii_upper(c.method));
      }
    }
  }
}

// A POST answered as usual leaves the kept connections as they were: its own connection goes at
// its end, and the next GET goes out on the connection the GET before it left open.
TEST_F(NetHttp, APostTakesAConnectionOfItsOwnAndLeavesTheKeptOneOpen) {
  TlsServer server([](const SeenRequest& r, Conn& c) { c.send(response(200, {}, r.method + " " + r.body)); });
  // The first pair is spelled out because the type of the list is deduced from it; the braces
  // after it are converted to that type.
  for (auto [method, body] : {std::pair{"GET", ""}, {"POST", "one"}, {"GET", ""}, {"POST", "two"}, {"GET", ""}}) {
    // An empty text in the list stands for no body: *body is its first character, which is NUL for
    // "".
    Outcome o = http_request(
        request("https://api.orvek.example/x", method, {}, *body ? std::optional<std::string>(body) : std::nullopt));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(parse_result(o)["body"], std::string(method) + " " + body);
  }
  EXPECT_EQ(server.connections(), 3);  // the GETs' one, and one for each POST
}

TEST_F(NetHttp, RunsThroughTheBridgeOnItsOwnThread) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    c.send(response(201, {{"Content-Type", "application/json; charset=utf-8"}}, R"({"id":")" + r.body + "\"}"));
  });
  std::promise<Outcome> answer;
  Invocation inv;
  inv.name = "http_request";
  // The record comes in its array form here, so this also covers the path from the bridge through
  // the decoder to the network.
  inv.args =
      Json::parse(R"({"req":["https://www.tolmar.example/api/x","post",{"Content-Type":"application/json"},"7"]})");
  inv.emit = [](const std::string&, const Json&) {};
  inv.respond = [&](const Outcome& o) { answer.set_value(o); };
  ASSERT_TRUE(dispatch_command(std::move(inv)));
  // Waits for the answer from the other thread. The local promise must not go out of scope before
  // that, as respond refers to it.
  Outcome o = answer.get_future().get();
  ASSERT_TRUE(o.ok) << o.error;
  Json r = parse_result(o);
  EXPECT_EQ(r["status"], 201);
  EXPECT_EQ(r["body"], R"({"id":"7"})");
  EXPECT_EQ(r["headers"]["content-type"], "application/json; charset=utf-8");
}

// A page's call as the shell receives it: the message's text read, then handed to the dispatcher.
Outcome call_through_bridge(const std::string& text) {
  // Holds either the error text or the message, so the error has to be ruled out before the
  // message is taken out.
  auto read = read_bridge_message(text);
  if (auto* error = std::get_if<std::string>(&read)) return fail(*error);
  auto& msg = std::get<BridgeMessage>(read);
  std::promise<Outcome> answer;
  Invocation inv;
  inv.name = std::move(msg.cmd);
  // The arguments are moved so that a body of several MiB is not copied on its way.
  inv.args = std::move(msg.args);
  inv.emit = [](const std::string&, const Json&) {};
  inv.respond = [&](const Outcome& o) { answer.set_value(o); };
  // Returns at once when the command is not taken, because no answer would come and get() would
  // block.
  if (!dispatch_command(std::move(inv))) return fail("not dispatched");
  return answer.get_future().get();
}

// The request's texts are moved, not copied, from the call to the connection: whatever the body
// holds, of any size, the server receives exactly its bytes, and the headers as given.
TEST_F(NetHttp, HandsTheBodyOfABridgeCallOverIntact) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // The streaming call needs an event stream that ends with its closing mark; the plain call
    // gets back the number of body bytes received.
    if (r.target == "/v1/chat/completions")
      c.send(response(200, {{"Content-Type", "text/event-stream"}}, "data: [DONE]\n"));
    else c.send(response(200, {{"Content-Type", "text/plain"}}, std::to_string(r.body.size())));
  });
  // the same text in the call's escaped form and as its bytes: quotes, backslashes, control
  // characters, NUL, two- and four-byte characters, and a surrogate pair written as escapes
  const std::string unit_escaped = R"(say \"hi\" \\ back\nline\ttab \u0000 nul \u001f æøå 😀 \ud83d\ude00 )";
  const std::string unit = std::string("say \"hi\" \\ back\nline\ttab ") + std::string(1, '\0') + " nul \x1f æøå 😀 😀 ";
  struct Case {
    const char* what;
    int repeat;  // units of the body; -1: no body (null)
  };
  // One unit is 50 bytes once decoded. The last case repeats it 8388608 / 48 = 174762 times, which
  // gives 8738100 bytes.
  const Case cases[] = {{"no body", -1}, {"empty", 0}, {"one unit", 1}, {"about 8 MiB", 8 * 1024 * 1024 / 48}};
  for (const char* command : {"http_request", "stream_chat_request"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ", " + c.what);
      // For -1 the JSON text stays null, and for 0 it becomes a pair of quotes. Both expect zero
      // bytes at the server, but they take different ways through the decoder.
      std::string body_json = "null", expected;
      if (c.repeat >= 0) {
        body_json = "\"";
        // The comma joins both appends into one statement, so the escaped and the expected text
        // grow by one unit together.
        for (int i = 0; i < c.repeat; ++i) body_json += unit_escaped, expected += unit;
        body_json += "\"";
      }
      const std::string url = std::string(command) == "http_request" ? "https://api.orvek.example/m"
                                                                     : "https://api.orvek.example/v1/chat/completions";
      const std::string text =
          R"({"cmd":")" + std::string(command) + R"(","args":{"req":{"url":")" + url +
          R"(","method":"POST","headers":{"X-Varn-Key":"vk \"1\"","Content-Type":"application/json"},"body":)" +
          body_json + "}}}";
      const size_t seen_before = server.requests().size();
      Outcome o = call_through_bridge(text);
      ASSERT_TRUE(o.ok) << o.error;
      const auto seen = server.requests();
      // Exactly one more request, so the body was not sent twice.
      ASSERT_EQ(seen.size(), seen_before + 1);
      const SeenRequest& r = seen.back();
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.body.size(), expected.size());
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, which
      // can be more than 8 MB each.
      EXPECT_TRUE(r.body == expected) << "the body differs from what the call carried";
      // A POST whose body is null must also announce a length, namely 0.
      EXPECT_EQ(r.header("Content-Length"), std::to_string(expected.size()));
      EXPECT_EQ(r.header("X-Varn-Key"), "vk \"1\"");
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      // Only the plain call returns the server's text in a record; for the stream, what the server
      // received is the whole check.
      if (std::string(command) == "http_request") EXPECT_EQ(parse_result(o)["body"], std::to_string(expected.size()));
    }
  }
}

}  // namespace
}  // namespace vhx::nettest
