// Throughput and latency of the streamed chat request's event path, beside a plain TLS client
// (OpenSSL, blocking reads) that reads the same server's lines: a local TLS server sends
// 10,000 small "data:" lines as fast as it can, each in its own TLS record and stamped with the
// moment it left the server; stream_chat_request turns them into "chat-stream-chunk" events,
// and the event sink (which serialises each event as the shell does for the web views) notes
// when each one arrived. Runs inside the test network namespace (it re-starts itself there
// through scripts/netns-run).
#include "net.hpp"
#include "tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vhx;
using namespace vhx::testsupport;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 10000;
constexpr int kRuns = 5;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Run {
  double chunks_per_s;
  double p50_us, p99_us, max_us;
  int chunks;
};

// The server's answer: `lines` data lines, `gap` apart (zero: as fast as it can), each stamped.
Handler stream_lines(int lines, std::chrono::microseconds gap) {
  return [=](const SeenRequest&, Conn& c) {
    c.send(chunked_head(200, {{"Content-Type", "text/event-stream"}}));
    char line[96];
    auto next = Clock::now();
    for (int i = 0; i < lines; ++i) {
      if (gap.count()) {
        next += gap;
        while (Clock::now() < next) {}
      }
      int n = std::snprintf(line, sizeof line, "data: {\"i\":%d,\"t\":%lld}\n", i, static_cast<long long>(now_ns()));
      if (!c.send(chunk(std::string_view(line, size_t(n))))) return;
    }
    c.send(chunk("data: [DONE]\n"));
    c.send(chunk(""));
  };
}

Run summarise(std::vector<int64_t>& latencies, int64_t first_ns, int64_t last_ns) {
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) {
    return latencies[std::min(latencies.size() - 1, size_t(p / 100.0 * double(latencies.size())))] / 1000.0;
  };
  Run r{};
  r.chunks = int(latencies.size());
  r.chunks_per_s = r.chunks > 1 ? (r.chunks - 1) / ((last_ns - first_ns) / 1e9) : 0;
  r.p50_us = pct(50);
  r.p99_us = pct(99);
  r.max_us = latencies.back() / 1000.0;
  return r;
}

// The floor: a plain TLS client reading the same answer and finding the stamps in the raw body.
Run plain_client(int lines, std::chrono::microseconds gap) {
  TlsServer server(stream_lines(lines, gap));
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, (certificate_dir() + "/ca.crt").c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(443);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(ctx);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !SSL_set_fd(ssl, fd) ||
      !SSL_set_tlsext_host_name(ssl, "api.orvek.example") || SSL_connect(ssl) != 1) {
    std::fprintf(stderr, "plain client: cannot connect\n");
    std::exit(1);
  }
  const std::string request =
      "POST /v1/chat/completions HTTP/1.1\r\nHost: api.orvek.example\r\nContent-Length: 2\r\n\r\n{}";
  SSL_write(ssl, request.data(), int(request.size()));
  std::vector<int64_t> latencies;
  latencies.reserve(size_t(lines));
  int64_t first_ns = 0, last_ns = 0;
  std::string pending;
  char buf[16384];
  for (;;) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    const int64_t t = now_ns();
    pending.append(buf, size_t(n));
    size_t pos = 0, at;
    while ((at = pending.find("\"t\":", pos)) != std::string::npos) {
      size_t end = pending.find('}', at);
      if (end == std::string::npos) break;
      latencies.push_back(t - std::strtoll(pending.c_str() + at + 4, nullptr, 10));
      if (!first_ns) first_ns = t;
      last_ns = t;
      pos = end;
    }
    const bool done = pending.find("[DONE]") != std::string::npos;
    pending.erase(0, pos);
    if (done) break;
  }
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(ctx);
  return summarise(latencies, first_ns, last_ns);
}

// `gap`: the server's pause between lines (zero: as fast as it can).
Run run_once(int lines, std::chrono::microseconds gap) {
  std::vector<int64_t> latencies;
  latencies.reserve(size_t(lines));
  int64_t first_ns = 0, last_ns = 0;
  size_t serialised = 0;  // kept so the serialisation is not optimised away
  EmitFn sink = [&](const std::string& event, const Json& payload) {
    const int64_t t = now_ns();
    // what the shell builds for the web views
    std::string js = "[" + Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," +
                     payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
    serialised += js.size();
    if (event != "chat-stream-chunk") return;
    const std::string& text = payload.get_ref<const std::string&>();
    const char* stamp = std::strstr(text.c_str(), "\"t\":");
    if (!stamp) return;
    latencies.push_back(t - std::strtoll(stamp + 4, nullptr, 10));
    if (!first_ns) first_ns = t;
    last_ns = t;
  };
  TlsServer server(stream_lines(lines, gap));
  Outcome o = stream_chat_request(sink, ApiRequest{"https://api.orvek.example/v1/chat/completions",
                                                   "POST",
                                                   {{"Content-Type", "application/json"}},
                                                   std::string("{}")});
  if (!o.ok) {
    std::fprintf(stderr, "stream failed: %s\n", o.error.c_str());
    std::exit(1);
  }
  if (serialised == 0) std::exit(1);
  return summarise(latencies, first_ns, last_ns);
}

}  // namespace

int main() {
  if (!in_test_namespace()) {
    // start again inside the test namespace, where the API names reach the local server
    std::string self = "/proc/self/exe";
    char path[4096];
    ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    if (n <= 0) return 1;
    path[n] = 0;
    std::string script = std::string(VHX_SOURCE_DIR) + "/scripts/netns-run";
    execl(script.c_str(), script.c_str(), path, static_cast<char*>(nullptr));
    std::perror("netns-run");
    return 1;
  }
  auto report = [](const char* what, int lines, std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.p50_us < b.p50_us; });
    for (const Run& r : runs)
      std::printf("  run: %d chunks, %.0f chunks/s, latency p50 %.1f us, p99 %.1f us, max %.1f us\n", r.chunks,
                  r.chunks_per_s, r.p50_us, r.p99_us, r.max_us);
    const Run& m = runs[runs.size() / 2];
    std::printf(
        "%s, %d small data lines, one TLS record each (median run of %zu): %.0f chunks/s; "
        "line leaving the server to its reader: p50 %.1f us, p99 %.1f us\n",
        what, lines, runs.size(), m.chunks_per_s, m.p50_us, m.p99_us);
  };
  run_once(kLines, {});  // warm-up: TLS, allocator, page cache
  std::vector<Run> flood, paced;
  for (int i = 0; i < kRuns; ++i) flood.push_back(run_once(kLines, {}));
  report("as fast as the server can send (latency includes the backlog)", kLines, flood);
  std::vector<Run> plain_flood, plain_paced;
  for (int i = 0; i < kRuns; ++i) plain_flood.push_back(plain_client(kLines, {}));
  report("plain TLS client, as fast as the server can send", kLines, plain_flood);
  // the program's path and the plain client take turns, so both meet the same machine load
  for (int i = 0; i < kRuns; ++i) {
    paced.push_back(run_once(2000, std::chrono::microseconds(250)));
    plain_paced.push_back(plain_client(2000, std::chrono::microseconds(250)));
  }
  report("paced, one line every 250 us", 2000, paced);
  report("plain TLS client, paced, one line every 250 us", 2000, plain_paced);
  return 0;
}
