/*
 * Holds answers in a map under random names until take, drop_owner or expire removes them. The
 * clock is not read here: put stamps each answer with the caller's time plus the lifetime, and
 * take and expire compare that deadline with the time they are given.
 */
#include "pending_answers.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace vhx {

std::optional<std::string> random_answer_name() {
  uint8_t bits[16];
  size_t got = 0;
  while (got < sizeof bits) {
    ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(2 * sizeof bits);
  for (uint8_t b : bits) {
    // High half first: 0xa7 becomes a, then 7.
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

std::optional<std::string> PendingAnswers::put(std::string owner, std::string&& bytes, Clock::time_point now) {
  auto name = random_answer_name();
  // Both refusals come before the moves, so the caller still holds its bytes.
  if (!name || answers_.contains(*name)) return std::nullopt;
  answers_.emplace(*name, Answer{std::move(owner), std::move(bytes), now + lifetime_});
  return name;
}

std::optional<std::string> PendingAnswers::take(std::string_view name, std::string_view owner, Clock::time_point now) {
  auto it = answers_.find(name);
  if (it == answers_.end() || it->second.owner != owner) return std::nullopt;
  // A deadline equal to now has already run out, as in expire.
  if (it->second.deadline <= now) {
    answers_.erase(it);
    return std::nullopt;
  }
  std::string bytes = std::move(it->second.bytes);
  answers_.erase(it);
  return bytes;
}

void PendingAnswers::drop_owner(std::string_view owner) {
  std::erase_if(answers_, [&](const auto& entry) { return entry.second.owner == owner; });
}

std::optional<PendingAnswers::Clock::time_point> PendingAnswers::expire(Clock::time_point now) {
  std::erase_if(answers_, [&](const auto& entry) { return entry.second.deadline <= now; });
  std::optional<Clock::time_point> next;
  // The map is ordered by name, not by deadline, so finding the earliest takes a full pass.
  for (const auto& [_, a] : answers_)
    if (!next || a.deadline < *next) next = a.deadline;
  return next;
}

}  // namespace vhx
