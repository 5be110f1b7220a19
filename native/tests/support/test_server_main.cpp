// The scripted HTTPS server as a program of its own, for the end-to-end tests and benchmarks
// of the real program inside the test namespace (scripts/netns-run). It prints "listening" once
// it accepts connections and runs until its standard input closes.
//
// Answers, on any of the names:
//   POST /v1/chat/completions      a short chat answer streamed as server-sent events
//   POST /bench/stream?n=N&gap=U   N small data lines, U microseconds apart on average (none: as
//                                  fast as possible), each stamped with the wall-clock time it left the
//                                  server ({"i":k,"t":epoch ms})
//   anything else                  404
#include "tls_server.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace vhx::testsupport;

namespace {

double epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void chat_answer(Conn& c) {
  c.send(chunked_head(
      200, {{"Content-Type", "text/event-stream"}, {"X-Varn-Tokens-Saved", "42"}, {"X-Request-Id", "e2e-stream-1"}}));
  const char* pieces[] = {"Hel", "lo", ", ", "wor", "ld"};
  for (const char* p : pieces) {
    std::string line = std::string("data: {\"choices\":[{\"delta\":{\"content\":\"") + p + "\"}}]}\n\n";
    c.send(chunk(line));
    c.pause(std::chrono::milliseconds(15));
  }
  c.send(chunk("data: [DONE]\n\n"));
  c.send(chunk(""));
}

// Paced lines leave at i * gap plus an offset spread evenly over one gap, so that a reader whose
// clock counts whole milliseconds sees every phase of its tick equally often and its rounding
// averages out (with exact gaps the phase would stay fixed and bias every reading).
void bench_stream(Conn& c, long n, long gap_us) {
  c.send(chunked_head(200, {{"Content-Type", "text/event-stream"}}));
  char line[128];
  const auto start = std::chrono::steady_clock::now();
  uint32_t spread = 12345;
  for (long i = 0; i < n; ++i) {
    if (gap_us > 0) {
      spread = spread * 1664525u + 1013904223u;
      const long offset = long((uint64_t(spread >> 8) * uint64_t(gap_us)) >> 24);
      std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * gap_us + offset));
    }
    int len = std::snprintf(line, sizeof line, "data: {\"i\":%ld,\"t\":%.3f}\n", i, epoch_ms());
    if (!c.send(chunk(std::string_view(line, size_t(len))))) return;
  }
  c.send(chunk("data: [DONE]\n"));
  c.send(chunk(""));
}

}  // namespace

int main() {
  if (!in_test_namespace()) {
    std::fprintf(stderr, "vhx_test_server: run me inside scripts/netns-run\n");
    return 2;
  }
  TlsServer server([](const SeenRequest& req, Conn& c) {
    if (req.method == "POST" && req.target == "/v1/chat/completions") return chat_answer(c);
    if (req.method == "POST" && req.target.starts_with("/bench/stream?n=")) {
      char* rest = nullptr;
      long n = std::strtol(req.target.c_str() + 16, &rest, 10);
      long gap = std::string_view(rest).starts_with("&gap=") ? std::strtol(rest + 5, nullptr, 10) : 0;
      return bench_stream(c, n, gap);
    }
    c.send(response(404, {{"Content-Type", "text/plain"}}, "not found"));
  });
  std::cout << "listening" << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {}
  return 0;
}
