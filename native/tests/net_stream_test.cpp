// stream_chat_request and abort_chat_stream against the scripted TLS server: the events a page
// receives, in order, for the ways a stream can go.
#include "dispatch.hpp"
#include "net.hpp"
#include "net_fixture.hpp"

#include <future>
#include <thread>

namespace vhx::nettest {
namespace {

// Scripted server lambdas play one answer each through Conn, and stream_chat_request turns the
// bytes into events that an EventLog gathers for comparison with an exact list. The returned
// Outcome is checked apart from the events: once an answer has begun, an error status, a dropped
// connection or an abort still gives ok, while a request that fails before any answer gives an
// error text and no events. Tests that abort or overlap streams run the command on a std::async
// thread, and Gates fix the order between server, client and abort.
const std::string kUrl = "https://api.orvek.example/v1/chat/completions";
const Headers kSse = {{"Content-Type", "text/event-stream"}, {"X-Varn-Tokens-Saved", "42"}};

// The path doubles as a switch for the server scripts: handlers compare r.target with values such
// as "/empty" or "/old" to choose their answer.
ApiRequest chat(std::string path = "/v1/chat/completions", std::string method = "POST") {
  return ApiRequest{"https://api.orvek.example" + path,
                    std::move(method),
                    {{"Content-Type", "application/json"}, {"X-Varn-Key", "vk"}},
                    R"({"stream":true})"};
}

// Sends a chunked head and then each piece as its own TLS record, with a short pause between.
void play(Conn& c, const std::vector<std::string>& pieces, int status = 200, const Headers& headers = kSse) {
  c.send(chunked_head(status, headers));
  for (const auto& p : pieces) {
    c.send(chunk(p));
    // The pause keeps neighbouring pieces from arriving as one read, which the tests that cut
    // lines and characters depend on.
    c.pause(std::chrono::milliseconds(20));
  }
  // A chunk of length zero ends a chunked body, so the client sees a complete answer and not a
  // broken one.
  c.send(chunk(""));
}

class NetStream : public ::testing::Test {
 protected:
  void SetUp() override { VHX_REQUIRE_TEST_NAMESPACE(); }

  // Runs one stream to its end and answers the command's outcome.
  Outcome run(const ApiRequest& req) { return stream_chat_request(log.emitter(), req); }

  // Google Test builds a new fixture for each test, so the log starts empty. A second stream in
  // the same test takes its own EventLog where the two event lists must not mix.
  EventLog log;
};

using Summary = std::vector<std::string>;

TEST_F(NetStream, ForwardsHeadersThenEachDataLineThenDone) {
  TlsServer server([](const SeenRequest&, Conn& c) {
    // Covers both line endings and blank separator lines. The third piece is trimmed to "data:
    // [DONE]", which ends the stream, so the "late" line after it must not appear among the
    // chunks.
    play(c, {"data: {\"a\":1}\n\ndata: {\"a\":2}\r\n\r\n", "data: {\"a\":3}\n", "  data: [DONE]  \r\n",
             "data: {\"late\":1}\n"});
  });
  // the method of the record is not used: the request always posts
  Outcome o = run(chat("/v1/chat/completions", "GET"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(outcome_json(o), "null");
  EXPECT_EQ(log.summary(), (Summary{"headers", R"(chunk:{"a":1})", R"(chunk:{"a":2})", R"(chunk:{"a":3})", "done"}));
  Json headers = log.events().at(0).payload;
  EXPECT_EQ(headers["x-varn-tokens-saved"], "42");
  EXPECT_EQ(headers["content-type"], "text/event-stream");
  const SeenRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"stream":true})");
  EXPECT_EQ(seen.header("X-Varn-Key"), "vk");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

TEST_F(NetStream, HandlesEachKindOfLine) {
  TlsServer server([](const SeenRequest&, Conn& c) {
    // A line is trimmed first and then loses the six characters "data: ". So "data:  x" leaves "
    // x", while "data: " shrinks to the five characters "data:" and gives no event.
    play(c, {"event: message\nid: 7\n: a comment\nretry: 10\n",
             "data:  x\n",           // one leading space stays
             "data:       \n",       // only spaces: shorter than six bytes once trimmed
             "data:[DONE]\n",        // no space after the colon: ignored, the stream goes on
             "data: [DONE] more\n",  // more after it: a chunk
             "data:no-space\n",      // not a data line of this protocol
             "\xC2\xA0"
             "data: nbsp-trimmed\xE3\x80\x80\n",  // Unicode white space at both ends
             "data: \n", "data\n", "\n\n", "data: last\n"});
  });
  ASSERT_TRUE(run(chat()).ok);
  EXPECT_EQ(log.summary(),
            (Summary{"headers", "chunk: x", "chunk:[DONE] more", "chunk:nbsp-trimmed", "chunk:last", "done"}));
}

TEST_F(NetStream, KeepsLinesAndCharactersWholeAcrossReads) {
  // "é" is C3 A9 and "😀" F0 9F 98 80: each is cut between two TLS records
  TlsServer server([](const SeenRequest&, Conn& c) {
    // Decoding each read by itself would turn the halves of a character into replacement
    // characters, so bytes have to be held until their line is complete. The lone FF can never be
    // valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
    play(c, {"data: {\"t\":\"caf\xC3", "\xA9\"}\n", "data: \xF0\x9F", "\x98", "\x80 x\ndata: sp", "lit\n",
             "data: bad \xFF byte\n"});
  });
  ASSERT_TRUE(run(chat()).ok);
  EXPECT_EQ(log.summary(), (Summary{"headers", "chunk:{\"t\":\"caf\xC3\xA9\"}", "chunk:\xF0\x9F\x98\x80 x",
                                    "chunk:split", "chunk:bad \xEF\xBF\xBD byte", "done"}));
}

TEST_F(NetStream, EndsWithDoneWhenTheBodyEnds) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // With no pieces, play sends the head and then the closing chunk at once, so the body is
    // empty.
    if (r.target == "/empty") return play(c, {});
    // the last line has no line feed: it is not sent
    play(c, {"data: one\ndata: two\ndata: unfinished"});
  });
  ASSERT_TRUE(run(chat()).ok);
  EXPECT_EQ(log.summary(), (Summary{"headers", "chunk:one", "chunk:two", "done"}));
  EventLog empty;
  ASSERT_TRUE(stream_chat_request(empty.emitter(), chat("/empty")).ok);
  EXPECT_EQ(empty.summary(), (Summary{"headers", "done"}));
}

TEST_F(NetStream, ReportsAnErrorAnswerInFullWithoutHeaders) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    // The cast keeps the lambda's return type void, as the other path returns nothing.
    if (r.target == "/latin1")
      return (void)c.send(response(500, {{"Content-Type", "text/plain; charset=latin1"}}, "d\xE9j\xE0"));
    c.send(chunked_head(429, {{"Content-Type", "application/json"}, {"Retry-After", "3"}}));
    // The body is cut in the middle of a JSON string, so a report made from the first read alone
    // would be incomplete.
    c.send(chunk(R"({"error":{"message":"slow )"));
    c.pause(std::chrono::milliseconds(30));
    c.send(chunk(R"(down"}})"));
    c.send(chunk(""));
  });
  ASSERT_TRUE(run(chat()).ok);
  ASSERT_EQ(log.summary(),
            (Summary{R"(error:{"body":"{\"error\":{\"message\":\"slow down\"}}","status":429})", "done"}));
  // The payload is a string that itself holds JSON, hence the second parse.
  Json error = Json::parse(log.events()[0].payload.get<std::string>());
  EXPECT_EQ(error["status"], 429);
  EXPECT_EQ(error["body"], R"({"error":{"message":"slow down"}})");

  EventLog latin;
  ASSERT_TRUE(stream_chat_request(latin.emitter(), chat("/latin1")).ok);
  // The charset of the answer decides the decoding: E9 becomes C3 A9 and E0 becomes C3 A0 in
  // UTF-8.
  EXPECT_EQ(latin.summary(), (Summary{"error:{\"body\":\"d\xC3\xA9j\xC3\xA0\",\"status\":500}", "done"}));
}

TEST_F(NetStream, ReportsADroppedConnectionAsAStreamError) {
  TlsServer server([](const SeenRequest&, Conn& c) {
    c.send(chunked_head(200, kSse));
    c.send(chunk("data: before\n"));
    c.pause(std::chrono::milliseconds(50));
    // The connection goes away without the closing chunk, which is what tells this case from a
    // body that simply ended.
    c.drop();
  });
  ASSERT_TRUE(run(chat()).ok);
  auto s = log.summary();
  // This must be an ASSERT, since the lines below index up to s[3]. The error at s[2] is checked
  // through its parsed members because the wording of its detail is not fixed.
  ASSERT_EQ(s.size(), 4u) << ::testing::PrintToString(s);
  EXPECT_EQ(s[0], "headers");
  EXPECT_EQ(s[1], "chunk:before");
  EXPECT_EQ(s[3], "done");
  Json error = Json::parse(log.events()[2].payload.get<std::string>());
  EXPECT_EQ(error["kind"], "stream_io");
  EXPECT_FALSE(error["detail"].get<std::string>().empty());
  // compact, members by name
  EXPECT_EQ(log.events()[2].payload.get<std::string>(),
            R"({"detail":)" + error["detail"].dump() + R"(,"kind":"stream_io"})");
}

TEST_F(NetStream, FailsWithoutEventsWhenNoAnswerCame) {
  TlsServer server([](const SeenRequest& r, Conn& c) {
    if (r.target == "/away") return (void)c.send(response(302, {{"Location", "https://other.vhx.test/"}}, ""));
    c.drop();
  });
  // Only the start and the end of this message are compared; the reason between them depends on
  // how the connection failed.
  std::string err = run(ApiRequest{"https://api.openai.com:1/v1", "POST", {}, std::nullopt}).error;
  EXPECT_TRUE(err.starts_with("Request failed: ")) << err;
  EXPECT_TRUE(err.ends_with(" (url: https://api.openai.com:1/v1)")) << err;
  EXPECT_TRUE(run(chat("/drop-before-head")).error.starts_with("Request failed: "));
  // The redirect is not followed. The message names the target without its trailing slash, then
  // the URL that was asked for.
  EXPECT_EQ(run(chat("/away")).error,
            "Request failed: redirect refused: https://other.vhx.test (url: https://api.orvek.example/away)");
  // All three runs share this log, so one check shows that none of them sent an event.
  EXPECT_TRUE(log.events().empty());
}

TEST_F(NetStream, AbortEndsTheRunningStreamAtItsNextArrival) {
  // Declared before the server because its handler holds references to them, and locals are
  // destroyed in reverse order.
  Gate sent_first, go_on;
  TlsServer server([&](const SeenRequest&, Conn& c) {
    c.send(chunked_head(200, kSse));
    c.send(chunk("data: 1\n"));
    sent_first.open();
    go_on.wait();
    // complete lines in the arrival after the abort are dropped unread
    c.send(chunk("data: 2\ndata: 3\n"));
    c.pause(std::chrono::milliseconds(50));
    c.send(chunk("data: 4\n"));
    c.send(chunk(""));
  });
  auto done = std::async(std::launch::async, [&] { return run(chat()); });
  ASSERT_TRUE(sent_first.wait());
  // Two events are the headers and the first chunk. Aborting before both are logged could end the
  // stream without "chunk:1".
  ASSERT_TRUE(log.wait_for_count(2));
  EXPECT_EQ(outcome_json(abort_chat_stream()), "null");
  go_on.open();
  Outcome o = done.get();
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(log.summary(), (Summary{"headers", "chunk:1", "done"}));
}

TEST_F(NetStream, AbortEndsAStreamWhoseServerIsSilent) {
  // before the head and after it: the server sends nothing more until the client goes away
  for (bool with_head : {true, false}) {
    Gate started, client_gone;
    TlsServer server([&](const SeenRequest&, Conn& c) {
      if (with_head) {
        c.send(chunked_head(200, kSse));
        c.send(chunk("data: 1\n"));
      }
      started.open();
      // Holding the handler here means no arrival can wake the client, so the abort has to be
      // noticed without one.
      client_gone.wait();
    });
    EventLog events;
    auto done = std::async(std::launch::async, [&] { return stream_chat_request(events.emitter(), chat()); });
    ASSERT_TRUE(started.wait());
    if (with_head) ASSERT_TRUE(events.wait_for_count(2));
    // Without a head there is no event to wait for, so a short sleep lets the client settle into
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abort_chat_stream();
    // the idle check runs about once a second
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    client_gone.open();
    ASSERT_TRUE(done.get().ok);
    EXPECT_EQ(events.summary(), with_head ? (Summary{"headers", "chunk:1", "done"}) : (Summary{"done"}));
  }
}

TEST_F(NetStream, AnAbortWithNoStreamRunningDoesNotTouchTheNextStream) {
  TlsServer server([](const SeenRequest&, Conn& c) { play(c, {"data: a\n", "data: b\n", "data: [DONE]\n"}); });
  ASSERT_TRUE(abort_chat_stream().ok);
  ASSERT_TRUE(abort_chat_stream().ok);
  // An abort remembered from the idle calls above would cut this stream short and lose chunks.
  ASSERT_TRUE(run(chat()).ok);
  EXPECT_EQ(log.summary(), (Summary{"headers", "chunk:a", "chunk:b", "done"}));
}

TEST_F(NetStream, ANewerStreamSilencesTheOlderOneAndAnAbortEndsOnlyTheRunningOnes) {
  Gate old_started, old_go_on, new_started, new_go_on;
  TlsServer server([&](const SeenRequest& r, Conn& c) {
    const bool old = r.target.ends_with("old");
    c.send(chunked_head(200, kSse));
    c.send(chunk(old ? "data: old-1\n" : "data: new-1\n"));
    (old ? old_started : new_started).open();
    (old ? old_go_on : new_go_on).wait();
    c.send(chunk(old ? "data: old-2\n" : "data: new-2\n"));
    c.pause(std::chrono::milliseconds(30));
    c.send(chunk(old ? "data: old-3\n" : "data: new-3\n"));
    c.send(chunk("data: [DONE]\n"));
    c.send(chunk(""));
  });
  EventLog old_log, new_log;
  auto old_done = std::async(std::launch::async, [&] { return stream_chat_request(old_log.emitter(), chat("/old")); });
  ASSERT_TRUE(old_started.wait());
  // The old stream must have logged both events before the new one starts, because from then on it
  // is silent.
  ASSERT_TRUE(old_log.wait_for_count(2));
  auto new_done = std::async(std::launch::async, [&] { return stream_chat_request(new_log.emitter(), chat("/new")); });
  ASSERT_TRUE(new_started.wait());
  ASSERT_TRUE(new_log.wait_for_count(2));
  // the older stream goes on arriving but says nothing more
  old_go_on.open();
  Outcome o = old_done.get();
  ASSERT_TRUE(o.ok) << o.error;
  // Not even "done" is sent for the replaced stream, though its command still answers ok.
  EXPECT_EQ(old_log.summary(), (Summary{"headers", "chunk:old-1"}));
  // an abort now ends the newer one, with done
  abort_chat_stream();
  new_go_on.open();
  o = new_done.get();
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(new_log.summary(), (Summary{"headers", "chunk:new-1", "done"}));
  // and the next stream is not affected by it
  EventLog next_log;
  // Uses the "/old" script again, whose gate was opened earlier, so the handler runs through
  // without waiting.
  ASSERT_TRUE(stream_chat_request(next_log.emitter(), chat("/old")).ok);
  EXPECT_EQ(next_log.summary(), (Summary{"headers", "chunk:old-1", "chunk:old-2", "chunk:old-3", "done"}));
}

TEST_F(NetStream, AnErrorAnswerIsReportedInFullDespiteAnAbort) {
  Gate head_sent, go_on;
  TlsServer server([&](const SeenRequest&, Conn& c) {
    c.send(chunked_head(503, {{"Content-Type", "text/plain"}}));
    c.send(chunk("over"));
    head_sent.open();
    go_on.wait();
    c.send(chunk("loaded"));
    c.send(chunk(""));
  });
  auto done = std::async(std::launch::async, [&] { return run(chat()); });
  ASSERT_TRUE(head_sent.wait());
  // An error answer sends no event until its body is complete, so the test can only sleep to let
  // the client read the head before the abort.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  abort_chat_stream();
  go_on.open();
  ASSERT_TRUE(done.get().ok);
  EXPECT_EQ(log.summary(), (Summary{R"(error:{"body":"overloaded","status":503})", "done"}));
}

TEST_F(NetStream, RunsThroughTheBridgeAndAnswersWhenTheStreamHasEnded) {
  TlsServer server([](const SeenRequest&, Conn& c) { play(c, {"data: {\"x\":1}\n", "data: [DONE]\n"}); });
  std::promise<Outcome> answer;
  Invocation inv;
  inv.name = "stream_chat_request";
  inv.args = {{"req", {{"url", kUrl}, {"method", "POST"}, {"headers", Json::object()}, {"body", "{}"}}}};
  inv.emit = log.emitter();
  // The promise is captured by reference and stays alive because the test waits on its future
  // below. A second call would throw, since a promise takes one value only.
  inv.respond = [&](const Outcome& o) { answer.set_value(o); };
  ASSERT_TRUE(dispatch_command(std::move(inv)));
  Outcome o = answer.get_future().get();
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(outcome_json(o), "null");
  EXPECT_EQ(log.summary(), (Summary{"headers", R"(chunk:{"x":1})", "done"}));
}

}  // namespace
}  // namespace vhx::nettest
