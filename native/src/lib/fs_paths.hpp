// Path safety of the file commands: the system-folder test and the text-file resolver.
#pragma once
#include <string>
#include <string_view>

namespace vhx {

// True when the path is one of the system folders the file tools never touch or lies in one.
// The lower-cased text is compared as it stands, as an absolute path with "." and ".." folded
// away, and with its links resolved as far as it exists (and again after a missing folder's
// ".."), so neither a detour through ".." nor a symbolic link reaches a system folder.
bool is_protected_path(std::string_view path);

// The same test against the folders write_text_file_with_dirs refuses (the system folders
// except "/boot/").
bool is_refused_write_path(std::string_view path);

// Canonicalises the path (links resolved) and admits it only when its extension is one of
// the text-like extensions the readers accept.
struct ResolvedPath {
  bool ok = false;
  std::string path;   // the canonical path when ok
  std::string error;  // the error text otherwise
};
ResolvedPath resolve_allowed_text_path(const std::string& path);

namespace fspath {

// The three forms the protection test looks at (not lower-cased).
struct Forms {
  std::string raw;      // the text as given
  std::string lexical;  // absolute, "." and ".." folded away
  std::string real;     // links of the deepest existing ancestor resolved, the rest appended
};
Forms forms_of(std::string_view path);

// The path as handed to a system call. The system reads a path only up to a NUL byte, so a
// path with one inside would reach a different file than the one that was checked: such a
// path names no file and reaches the system as "", which every call refuses.
inline const char* os_path(const std::string& path) { return path.find('\0') == std::string::npos ? path.c_str() : ""; }

// The system refuses a path of PATH_MAX bytes or more (the limit counts the closing NUL), so
// such a path reaches no file: the commands answer it at once, before any work on its parts.
bool too_long(std::string_view path);

// `base` joined with `name`, with one separator between them.
std::string join(std::string_view base, std::string_view name);

// The parent of a path as written ("" when it has none).
std::string parent_of(std::string_view path);

// The extension of a file name, without the dot ("" when it has none). A leading dot
// starts a hidden name, not an extension.
std::string_view extension_of(std::string_view name);

// The absolute path with links resolved as far as the path exists; the missing rest is
// appended with "." and ".." folded lexically.
std::string resolve_existing(std::string_view absolute);

// The absolute, lexically normalised form of a path.
std::string lexical_absolute(std::string_view path);

// Whether the lower-cased text begins with a system prefix (`for_writes`: the folders
// write_text_file_with_dirs refuses). Takes the text as it stands and lower-cases it.
bool has_system_prefix(std::string_view text, bool for_writes = false);

// True when any of the forms begins with a system prefix.
bool forms_protected(const Forms& forms, bool for_writes = false);

}  // namespace fspath
}  // namespace vhx
