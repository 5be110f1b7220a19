// Shared pieces of the network tests that run against the scripted TLS server inside the test
// namespace (scripts/netns-run); outside it they skip.
#pragma once
#include "core.hpp"
#include "tls_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace vhx::nettest {

using namespace vhx::testsupport;

#define VHX_REQUIRE_TEST_NAMESPACE()                                                         \
  do {                                                                                       \
    if (!::vhx::testsupport::in_test_namespace())                                            \
      GTEST_SKIP() << "needs the test network namespace: scripts/netns-run build/vhx_tests"; \
  } while (0)

// The events a stream sent, in order, as the page would see them.
struct Event {
  std::string name;
  Json payload;
};

class EventLog {
 public:
  EmitFn emitter() {
    return [this](const std::string& name, const Json& payload) {
      std::lock_guard lock(m_);
      events_.push_back({name, payload});
      cv_.notify_all();
    };
  }
  std::vector<Event> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  // Waits until at least `n` events have arrived; false on time-out.
  bool wait_for_count(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
  }
  // "headers", "chunk:<text>", "error:<text>", "done" for each event.
  std::vector<std::string> summary() const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.name == "chat-stream-headers") out.push_back("headers");
      else if (e.name == "chat-stream-chunk") out.push_back("chunk:" + e.payload.get<std::string>());
      else if (e.name == "chat-stream-error") out.push_back("error:" + e.payload.get<std::string>());
      else if (e.name == "chat-stream-done") out.push_back(e.payload == "" ? "done" : "done:" + e.payload.dump());
      else out.push_back("other:" + e.name);
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline Json parse_result(const Outcome& o) { return Json::parse(outcome_json(o)); }

}  // namespace vhx::nettest
