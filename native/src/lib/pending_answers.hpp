// Large answers of the bridge wait here for the page to fetch them from the program's scheme
// instead of crossing as a reply string: each under a single-use name drawn from the kernel's
// random source, for the one window that asked, until it is fetched or its time runs out.
#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vhx {

class PendingAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PendingAnswers(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Keeps `bytes` for the window `owner` and answers its name (32 lower-case hex digits: 128
  // random bits), or nothing when no random name could be drawn (`bytes` is then left as it was).
  std::optional<std::string> put(std::string owner, std::string&& bytes, Clock::time_point now);

  // The bytes under `name` for the window `owner`, removed with this first fetch. An unknown or
  // already fetched name, one whose time has run out, and another window's name answer nothing;
  // another window's try leaves the answer for its own window.
  std::optional<std::string> take(std::string_view name, std::string_view owner, Clock::time_point now);

  // Drops every answer of a window (it has closed).
  void drop_owner(std::string_view owner);

  // Drops the answers whose time has run out; answers when the next one runs out, if any remain.
  std::optional<Clock::time_point> expire(Clock::time_point now);

  size_t size() const { return answers_.size(); }

 private:
  struct Answer {
    std::string owner;
    std::string bytes;
    Clock::time_point deadline;
  };
  Clock::duration lifetime_;
  std::map<std::string, Answer, std::less<>> answers_;
};

// A name of 128 bits from the kernel's random source, as 32 lower-case hex digits.
std::optional<std::string> random_answer_name();

}  // namespace vhx
