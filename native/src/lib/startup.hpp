// The program's start: single instance, the context thread, windows, the setup hook
// (deep link, tray, Alt+L) and the event loop.
#pragma once
#include "shell.hpp"
#include "single_instance.hpp"

namespace vhx {

inline constexpr const char* kDeepLinkScheme = "tolmar-vhx://";

// True for an argument that is a sign-in deep link: valid UTF-8 without a NUL byte that begins with the scheme.
bool is_deep_link(const std::string& arg);

// Blocks of this many bytes or more come from a mapping of their own, given back when freed.
inline constexpr size_t kOwnMappingBytes = 128 * 1024;

// How the C library's allocator keeps memory (run at the start, before any thread): at most two
// arenas and a fixed size from which blocks are mapped on their own, unless the environment sets
// either ("MALLOC_ARENA_MAX", "MALLOC_MMAP_THRESHOLD_").
void configure_allocator();

int run(int argc, char** argv);
std::optional<std::string> setup_app(Shell* shell, const std::vector<std::string>& args);
void on_second_instance(Shell* shell, const std::vector<std::string>& args, const std::string& cwd);
void forward_deep_link(Shell* shell, std::string url);
void on_quick_chat_shortcut(Shell* shell, const std::string& shortcut, bool pressed);
void toggle_quickchat(Shell* shell);

// The quick-chat window as it is built on the first press of Alt+L.
WindowConfig quickchat_window_config();

}  // namespace vhx
