// The store of large answers waiting for their page to fetch them: single use, for the window
// that asked only, names that cannot be guessed, and nothing held once its time has run out.
#include "pending_answers.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vhx {
namespace {

using namespace std::chrono_literals;
using Clock = PendingAnswers::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(PendingAnswers, AnAnswerGoesOnceAndOnlyToTheWindowThatAsked) {
  PendingAnswers store(60s);
  std::string bytes = R"([{"columns":["t"],"rows":[["ø€😀"]]}])";
  auto name = store.put("main", std::string(bytes), t0);
  ASSERT_TRUE(name);

  struct Fetch {
    const char* what;
    std::string name;
    std::string owner;
    std::optional<std::string> expected;
  };
  const Fetch fetches[] = {
      {"another window", *name, "quickchat", std::nullopt},
      {"a name never given", std::string(32, '0'), "main", std::nullopt},
      {"no name at all", "", "main", std::nullopt},
      {"the name with more after it", *name + "/", "main", std::nullopt},
      {"the window that asked", *name, "main", bytes},
      {"a second fetch", *name, "main", std::nullopt},
  };
  for (const auto& f : fetches) EXPECT_EQ(store.take(f.name, f.owner, t0 + 1s), f.expected) << f.what;
  EXPECT_EQ(store.size(), 0u);
}

TEST(PendingAnswers, NamesAre128RandomBitsInHex) {
  PendingAnswers store(60s);
  std::set<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    auto name = store.put("main", "[]", t0);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 32u);
    EXPECT_EQ(name->find_first_not_of("0123456789abcdef"), std::string::npos) << *name;
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), 2000u);
  // every hex digit turns up in every position: the bits are not a counter or a clock
  for (size_t pos = 0; pos < 32; ++pos) {
    std::set<char> digits;
    for (const auto& n : names) digits.insert(n[pos]);
    EXPECT_EQ(digits.size(), 16u) << "position " << pos;
  }
}

TEST(PendingAnswers, AnEmptyAnswerIsKeptAsBytesToo) {
  PendingAnswers store(60s);
  auto name = store.put("main", std::string(), t0);
  ASSERT_TRUE(name);
  EXPECT_EQ(store.take(*name, "main", t0), std::optional<std::string>(""));
}

TEST(PendingAnswers, AnAnswerNeverFetchedIsDroppedWhenItsTimeRunsOut) {
  PendingAnswers store(60s);
  auto early = store.put("main", "early", t0);
  auto late = store.put("main", "late", t0 + 30s);
  ASSERT_TRUE(early && late);

  EXPECT_EQ(store.expire(t0 + 59s), t0 + 60s);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.expire(t0 + 60s), t0 + 90s);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.take(*early, "main", t0 + 60s), std::nullopt);
  // a fetch that comes after the time ran out, before anything swept: refused and dropped
  EXPECT_EQ(store.take(*late, "main", t0 + 90s), std::nullopt);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.expire(t0 + 91s), std::nullopt);
}

TEST(PendingAnswers, AClosedWindowsAnswersGoWithIt) {
  PendingAnswers store(60s);
  auto mine = store.put("main", "mine", t0);
  auto theirs = store.put("quickchat", "theirs", t0);
  ASSERT_TRUE(mine && theirs);
  store.drop_owner("quickchat");
  EXPECT_EQ(store.take(*theirs, "quickchat", t0), std::nullopt);
  EXPECT_EQ(store.take(*mine, "main", t0), std::optional<std::string>("mine"));
}

}  // namespace
}  // namespace vhx
