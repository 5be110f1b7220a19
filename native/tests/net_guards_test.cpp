// The host guards and the request record: pure decisions, no network needed.
#include "dispatch.hpp"
#include "net.hpp"

#include <gtest/gtest.h>

#include <future>

namespace vhx {
namespace {

// Checks the two URL guards, the decoder of the request record and the refusals built on them,
// without a server. The tables feed one test body per suite, so a new case is one more row. They
// call the guards and the decoder directly, while the tests after them go through dispatch_command
// and the request functions, to see that the reasons reach the caller in their exact wording.
struct GuardCase {
  const char* url;
  bool allowed;
};

// Holds no state. NetPublicGuard takes the same GuardCase type, so only the class name keeps the
// two tables bound to their own test bodies.
class NetAllowlistGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(NetAllowlistGuard, DecidesOnTheParsedSchemeAndWholeHost) {
  EXPECT_EQ(is_allowed_api_url(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetAllowlistGuard,
    ::testing::Values(
        GuardCase{"https://tolmar.example/api/profile", true}, GuardCase{"https://www.tolmar.example/", true},
        GuardCase{"https://api.orvek.example/v1/chat/completions", true}, GuardCase{"https://api.openai.com/v1", true},
        GuardCase{"https://api.anthropic.com/v1/messages", true}, GuardCase{"https://api.mistral.ai/", true},
        GuardCase{"https://generativelanguage.googleapis.com/v1beta", true},
        // letter case, port, user information, query and fragment are not examined
        GuardCase{"HTTPS://API.OpenAI.COM/v1", true}, GuardCase{"https://api.openai.com:8443/", true},
        GuardCase{"https://user:pw@api.openai.com/?q=1#f", true},
        // percent-encoded and full-width forms come out as the same host
        GuardCase{"https://api.%6Fpenai.com/", true}, GuardCase{"https://\xEF\xBD\x81pi.openai.com/", true},
        // curl would read this host as evil.com; the URL Standard reads api.openai.com
        GuardCase{"https://api.openai.com\\@evil.com/", true}, GuardCase{"http://api.openai.com/", false},
        GuardCase{"wss://api.openai.com/", false}, GuardCase{"https://x.api.openai.com/", false},
        GuardCase{"https://api.openai.com.evil.com/", false}, GuardCase{"https://openai.com/", false},
        GuardCase{"https://api.openai.com./", false}, GuardCase{"https://evil.com/#@api.openai.com", false},
        GuardCase{"https://evil.com\\@api.openai.com/", false}, GuardCase{"https://127.0.0.1/", false},
        GuardCase{"api.openai.com", false}, GuardCase{"", false}, GuardCase{"https://api.open ai.com/", false},
        GuardCase{"https://[::1]/", false}));

class NetPublicGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(NetPublicGuard, RefusesLocalAndPrivateAddressesInEveryWrittenForm) {
  EXPECT_EQ(is_public_https_url(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetPublicGuard,
    ::testing::Values(GuardCase{"https://example.com/page", true}, GuardCase{"https://example.com:8443/", true},
                      GuardCase{"https://172.32.0.1/", true}, GuardCase{"https://172.15.255.255/", true},
                      GuardCase{"https://8.8.8.8/", true}, GuardCase{"https://[2001:db8::1]/", true},
                      GuardCase{"https://[::ffff:8.8.8.8]/", true}, GuardCase{"https://192.169.0.1/", true},
                      GuardCase{"http://example.com/", false}, GuardCase{"ftp://example.com/", false},
                      GuardCase{"nonsense", false}, GuardCase{"https://localhost/", false},
                      GuardCase{"https://LOCALHOST:8080/", false}, GuardCase{"https://127.0.0.1/", false},
                      GuardCase{"https://127.255.1.2/", false}, GuardCase{"https://2130706433/", false},
                      GuardCase{"https://0x7f.1/", false}, GuardCase{"https://0177.0.0.1/", false},
                      GuardCase{"https://10.1.2.3/", false}, GuardCase{"https://172.16.0.1/", false},
                      GuardCase{"https://172.31.9.9/", false}, GuardCase{"https://192.168.1.1/", false},
                      GuardCase{"https://169.254.169.254/", false}, GuardCase{"https://0.0.0.0/", false},
                      GuardCase{"https://0.1.2.3/", false}, GuardCase{"https://255.255.255.255/", false},
                      GuardCase{"https://224.0.0.1/", false}, GuardCase{"https://239.255.255.250/", false},
                      GuardCase{"https://[::1]/", false}, GuardCase{"https://[::]/", false},
                      GuardCase{"https://[ff02::1]/", false}, GuardCase{"https://[fd00::1]/", false},
                      GuardCase{"https://[fc00::1]/", false}, GuardCase{"https://[fe80::1]/", false},
                      GuardCase{"https://[::ffff:127.0.0.1]/", false}, GuardCase{"https://[::ffff:10.0.0.1]/", false},
                      GuardCase{"https://[::127.0.0.1]/", false}, GuardCase{"https://[::ffff:7f00:1]/", false},
                      GuardCase{"https://printer.local/", false}, GuardCase{"https://db.internal/", false},
                      GuardCase{"https://PRINTER.LOCAL/", false}));

struct RecordCase {
  const char* json;
  const char* error;  // nullptr: decodes
};

// The plain TEST cases below share this suite name but not this class. gtest lists the
// parameterised ones under the prefix "Table/", so the two fixture types do not clash.
class NetApiRequestRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(NetApiRequestRecord, DecodesObjectsAndFourElementArraysWithTheReadersWording) {
  ApiRequest req;
  auto error = decode_api_request(Json::parse(GetParam().json), req);
  if (GetParam().error) {
    // Stops the test here when there is no error, because the next line reads through the
    // optional.
    ASSERT_TRUE(error.has_value()) << GetParam().json;
    EXPECT_EQ(*error, GetParam().error);
  } else {
    // The streamed *error is evaluated only when the check fails, which is just when the optional
    // holds a value.
    EXPECT_FALSE(error.has_value()) << *error;
  }
}

// An object may leave out "body" and carry unknown members, but an array must have exactly four
// elements, with null for a missing body. So three elements fail although the fourth could be
// null, and five fail with another wording than too few.
INSTANTIATE_TEST_SUITE_P(
    Table, NetApiRequestRecord,
    ::testing::Values(
        RecordCase{R"({"url":"https://a/","method":"GET","headers":{}})", nullptr},
        RecordCase{R"({"url":"https://a/","method":"GET","headers":{},"body":null,"extra":[1]})", nullptr},
        RecordCase{R"(["https://a/","GET",{"A":"b"},"text"])", nullptr},
        RecordCase{R"(["https://a/","GET",{},null])", nullptr},
        RecordCase{R"("https://a/")", "invalid type: string \"https://a/\", expected struct ApiRequest"},
        RecordCase{"null", "invalid type: null, expected struct ApiRequest"},
        RecordCase{"7", "invalid type: integer `7`, expected struct ApiRequest"},
        RecordCase{R"({"method":"GET","headers":{}})", "missing field `url`"},
        RecordCase{R"({"url":"https://a/","headers":{}})", "missing field `method`"},
        RecordCase{R"({"url":"https://a/","method":"GET"})", "missing field `headers`"},
        RecordCase{R"({"url":5,"method":"GET","headers":{}})", "invalid type: integer `5`, expected a string"},
        RecordCase{R"({"url":"u","method":"GET","headers":[]})", "invalid type: sequence, expected a map"},
        RecordCase{R"({"url":"u","method":"GET","headers":{"A":1}})", "invalid type: integer `1`, expected a string"},
        RecordCase{R"({"url":"u","method":"GET","headers":{"A":null}})", "invalid type: null, expected a string"},
        RecordCase{R"({"url":"u","method":"GET","headers":{},"body":{}})", "invalid type: map, expected a string"},
        // members are read by name in order, so a bad "headers" is met before a bad "url"
        RecordCase{R"({"url":1,"method":"GET","headers":2})", "invalid type: integer `2`, expected a map"},
        RecordCase{R"(["https://a/","GET",{}])", "invalid length 3, expected struct ApiRequest with 4 elements"},
        RecordCase{"[]", "invalid length 0, expected struct ApiRequest with 4 elements"},
        RecordCase{R"(["https://a/","GET",{},null,1])", "invalid length 5, expected fewer elements in array"},
        RecordCase{R"(["https://a/",false,{},null])", "invalid type: boolean `false`, expected a string"}));

TEST(NetApiRequestRecord, KeepsEveryMember) {
  ApiRequest req;
  ASSERT_FALSE(decode_api_request(
      Json::parse(R"({"url":"https://a/x","method":"pAtCh","headers":{"X-A":"1","x-b":""},"body":""})"), req));
  EXPECT_EQ(req.url, "https://a/x");
  // The method is kept as written; the decoder neither changes its case nor rejects it.
  EXPECT_EQ(req.method, "pAtCh");
  ASSERT_EQ(req.headers.size(), 2u);
  EXPECT_EQ(req.headers[0], (std::pair<std::string, std::string>{"X-A", "1"}));
  EXPECT_EQ(req.headers[1], (std::pair<std::string, std::string>{"x-b", ""}));
  // An empty body must stay distinct from an absent one, hence the check for a value before the
  // check for "".
  ASSERT_TRUE(req.body.has_value());
  EXPECT_EQ(*req.body, "");
}

TEST(NetApiRequestRecord, BridgeWrapsTheReasonInItsInvalidArgsText) {
  // respond may be called from another thread, so the answer is handed over through a promise. The
  // lambda refers to this local, which stays alive because the test waits for the future.
  std::promise<Outcome> answer;
  Invocation inv;
  inv.name = "stream_chat_request";
  inv.args = Json::parse(R"({"req":["https://api.openai.com/","POST"]})");
  inv.emit = [](const std::string&, const Json&) { ADD_FAILURE() << "no event expected"; };
  inv.respond = [&](const Outcome& o) { answer.set_value(o); };
  // Must be an ASSERT: if the command were not taken, nobody would answer and get() below would
  // wait forever.
  ASSERT_TRUE(dispatch_command(std::move(inv)));
  Outcome o = answer.get_future().get();
  EXPECT_EQ(o.error,
            "invalid args `req` for command `stream_chat_request`: invalid length 2, expected struct ApiRequest with 4 "
            "elements");
}

TEST(NetRefusals, NameTheWholeUrlAndSendNothing) {
  // No server is needed: a refused address never reaches the network.
  ApiRequest req{"http://api.openai.com/v1/chat?key=1#frag", "POST", {}, std::nullopt};
  // The message repeats the address as given, query and fragment included. The host is an allowed
  // one, so the scheme alone causes this refusal.
  EXPECT_EQ(http_request(req).error, "Refusing request to unapproved host: http://api.openai.com/v1/chat?key=1#frag");
  int events = 0;
  EmitFn emit = [&](const std::string&, const Json&) { ++events; };
  req.url = "https://api.openai.com.evil.com/v1/chat/completions";
  EXPECT_EQ(stream_chat_request(emit, req).error,
            "Refusing stream request to unapproved host: https://api.openai.com.evil.com/v1/chat/completions");
  // A refused stream reports through its returned error only, without an event.
  EXPECT_EQ(events, 0);
  EXPECT_EQ(fetch_public_url("https://[::ffff:192.168.0.1]/").error,
            "URL must be a public https address (no localhost, no private IPs)");
  // The stream above was refused, so this test has none running, and aborting must still succeed.
  EXPECT_TRUE(abort_chat_stream().ok);
}

}  // namespace
}  // namespace vhx
