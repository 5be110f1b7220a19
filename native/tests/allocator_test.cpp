// How the C library keeps the memory of large calls once the program's start has set it up.
#include "startup.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vhx {
namespace {

// Bytes the arenas hold from the system after a run of large calls, beyond what they held before:
// texts of a few MiB each, one call after the other, each freed before the next (as a request
// with a long history, its answer and the rows read back pass through the program).
size_t kept_after_large_calls() {
  const size_t before = mallinfo2().arena;
  for (size_t mib : {4, 3, 6, 4, 5}) {
    std::string text(mib << 20, 'x');
    asm volatile("" : : "r"(text.data()) : "memory");  // the text is made and written, not elided
  }
  const size_t after = mallinfo2().arena;
  return after > before ? after - before : 0;
}

// Runs the start's set-up and the calls in a child process of their own, whose allocator starts as
// this one's: answers the MiB its arenas kept.
int kept_mib_in_child(const char* user_setting) {
  pid_t pid = fork();
  if (pid == 0) {
    if (user_setting) setenv("MALLOC_MMAP_THRESHOLD_", user_setting, 1);
    configure_allocator();
    _exit(int(kept_after_large_calls() >> 20));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Allocator, LargeTextsGoBackWhenFreed) {
  // With the size fixed every text of these calls has its own mapping, unmapped when freed.
  EXPECT_EQ(kept_mib_in_child(nullptr), 0);
  // Left to the library (the user's own setting stands, and only its variable is read at the
  // library's start, long before), the size climbs with each freed text and the later texts stay
  // in the arenas: megabytes kept by a process that holds none of them.
  EXPECT_GE(kept_mib_in_child("131072"), 3);
}

}  // namespace
}  // namespace vhx
