// A preloaded library that records which script-engine entry points each process calls: the
// script contexts it creates and the script values it makes or reads. Every process that loads
// it (the program and its web processes, which inherit LD_PRELOAD) writes, on the first call of
// each entry point, one line "<program> <entry point>" to the file named by its process id in
// the folder $VHX_SCRIPT_CALLS_DIR. Each entry point then calls the engine's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void note(const char* entry, std::atomic<bool>& noted) {
  if (noted.exchange(true)) return;
  const char* dir = std::getenv("VHX_SCRIPT_CALLS_DIR");
  if (!dir || !*dir) return;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  const char* base = std::strrchr(exe, '/');
  std::string line = std::string(base ? base + 1 : exe) + " " + entry + "\n";
  std::string path = std::string(dir) + "/" + std::to_string(getpid());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each entry point with its engine signature, its arguments passed on as they came.
#define VHX_COUNTED(ret, name, params, args)       \
  extern "C" ret name params {                     \
    static std::atomic<bool> noted{false};         \
    note(#name, noted);                            \
    static auto next = real<ret(*) params>(#name); \
    return next args;                              \
  }

using Ptr = void*;

VHX_COUNTED(Ptr, JSGlobalContextCreate, (Ptr cls), (cls))
VHX_COUNTED(Ptr, JSGlobalContextCreateInGroup, (Ptr group, Ptr cls), (group, cls))
VHX_COUNTED(Ptr, JSEvaluateScript, (Ptr ctx, Ptr script, Ptr self, Ptr url, int line, Ptr exc),
            (ctx, script, self, url, line, exc))
VHX_COUNTED(Ptr, jsc_context_new, (), ())
VHX_COUNTED(Ptr, jsc_context_new_with_virtual_machine, (Ptr vm), (vm))
VHX_COUNTED(Ptr, jsc_context_evaluate, (Ptr ctx, const char* code, long length), (ctx, code, length))
VHX_COUNTED(Ptr, jsc_value_new_string, (Ptr ctx, const char* text), (ctx, text))
VHX_COUNTED(Ptr, jsc_value_new_string_from_bytes, (Ptr ctx, Ptr bytes), (ctx, bytes))
VHX_COUNTED(char*, jsc_value_to_string, (Ptr value), (value))
VHX_COUNTED(Ptr, jsc_value_new_function_variadic,
            (Ptr ctx, const char* name, Ptr callback, Ptr data, Ptr destroy, unsigned long type),
            (ctx, name, callback, data, destroy, type))
