// Work handed to the main loop from another thread runs on the loop's thread, also while no loop
// holds the context (before it starts and after it ends), and in the order it was handed over.
#include "shell.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vhx {
namespace {

TEST(ShellOnMain, FromAWorkerItWaitsForTheLoopsThreadInOrder) {
  const auto loop_thread = std::this_thread::get_id();
  std::vector<std::pair<int, std::thread::id>> ran;
  // nothing iterates the default context while the worker hands its calls over
  std::thread worker([&ran] {
    for (int i = 0; i < 3; ++i) shell_on_main([&ran, i] { ran.emplace_back(i, std::this_thread::get_id()); });
  });
  worker.join();
  EXPECT_TRUE(ran.empty()) << "a call ran on the worker";

  for (int spins = 0; ran.size() < 3 && spins < 100; ++spins) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(ran.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ran[i].first, i);
    EXPECT_EQ(ran[i].second, loop_thread);
  }
}

TEST(ShellOnMain, OnTheLoopsThreadItRunsAtOnce) {
  bool ran = false;
  g_main_context_acquire(nullptr);
  shell_on_main([&ran] { ran = true; });
  g_main_context_release(nullptr);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vhx
