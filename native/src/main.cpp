#include "startup.hpp"

#include <cstring>

extern char** environ;

// The engine's allocator in the program's own process. The engine reads the variable "Malloc" as
// its libraries load, before main: when it is set, the engine in that process runs on the system
// allocator. Under a long stream into a long conversation, with replies and events crossing many
// times a second, the engine's own allocator aborted this process on a free it had recorded
// itself ("pas panic: deallocation did fail"); the same runs with every allocation of the process
// on the system allocator, checked by AddressSanitizer, found no bad free at all. This process
// shows no web content, so it runs on the system allocator.
//
// The program's own getenv answers the engine (the libraries' lookups bind to the program's
// symbol before the C library's) without the variable ever entering the environment: the web
// processes do not inherit it and keep the engine's hardened allocator, and no second start of
// the program is needed. A value the user set is answered as it is and reaches every process.
extern "C" char* getenv(const char* name) noexcept {
  const size_t n = std::strlen(name);
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  static char ours[] = "vhx-system";
  if (std::strcmp(name, "Malloc") == 0) return ours;
  return nullptr;
}

int main(int argc, char** argv) { return vhx::run(argc, argv); }
