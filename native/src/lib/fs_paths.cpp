#include "fs_paths.hpp"

#include "core.hpp"
#include "fs_text.hpp"
#include "text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vhx {
namespace fspath {
namespace {

// System folders, compared as plain prefixes of the lower-cased text. The Windows entries
// count only with backslashes; "/usr/bin" has no trailing slash on purpose.
constexpr std::string_view kSystemPrefixes[] = {"c:\\windows",
                                                "c:\\program files",
                                                "c:\\program files (x86)",
                                                "c:\\programdata\\microsoft",
                                                "/etc/",
                                                "/usr/bin",
                                                "/bin/",
                                                "/sbin/",
                                                "/boot/",
                                                "/system/"};

constexpr std::string_view kTextExtensions[] = {"md",  "rs",  "ts",  "js",  "py",   "sh",   "txt",  "csv",
                                                "log", "pdf", "tsx", "jsx", "yml",  "css",  "sql",  "bat",
                                                "ps1", "cfg", "ini", "xml", "json", "toml", "yaml", "html"};

struct SystemPrefix {
  std::string text;
  bool boot = false;
};

// The system prefixes, and for each system folder that is itself a link on this system (as
// "/sbin" is on a merged /usr), the folder it leads to: a path reaching it through a link is
// compared in its resolved form, which then names that folder.
const std::vector<SystemPrefix>& system_prefixes() {
  static const std::vector<SystemPrefix> prefixes = [] {
    std::vector<SystemPrefix> out;
    for (auto p : kSystemPrefixes) out.push_back({std::string(p), p == "/boot/"});
    for (auto p : kSystemPrefixes) {
      if (!p.starts_with('/')) continue;
      std::string folder(p);
      if (folder.ends_with('/')) folder.pop_back();
      char* real = realpath(folder.c_str(), nullptr);
      if (!real) continue;
      std::string resolved = fstext::lower(real);
      std::free(real);
      if (p.ends_with('/')) resolved.push_back('/');
      if (resolved != p) out.push_back({std::move(resolved), p == "/boot/"});
    }
    return out;
  }();
  return prefixes;
}

bool starts_with_any(std::string_view lowered, bool skip_boot) {
  for (const auto& p : system_prefixes()) {
    if (skip_boot && p.boot) continue;
    std::string_view text = p.text;
    if (lowered.starts_with(text)) return true;
    // the folder itself, named without its closing separator
    if (text.ends_with('/') && lowered == text.substr(0, text.size() - 1)) return true;
  }
  return false;
}

// Splits at '/', dropping empty parts and ".", folding ".." (never above the root).
void fold_components(std::string_view path, std::vector<std::string_view>& parts) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
}

std::string current_dir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) return buf;
  return "/";
}

bool ends_with_separator(std::string_view s) { return !s.empty() && s.back() == '/'; }

std::string with_trailing_separator(std::string s, bool want) {
  if (want && !ends_with_separator(s)) s.push_back('/');
  return s;
}

std::string absolute_text(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return join(current_dir(), path);
}

}  // namespace

bool too_long(std::string_view path) { return path.size() >= PATH_MAX; }

std::string join(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out.append(base);
  if (!ends_with_separator(base)) out.push_back('/');
  out.append(name);
  return out;
}

std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/" || path.empty()) return "";
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return "/";
  return std::string(parent);
}

std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lexical_absolute(std::string_view path) {
  if (path.empty()) return {};
  std::string abs = absolute_text(path);
  std::vector<std::string_view> parts;
  fold_components(abs, parts);
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  if (out.empty()) out = "/";
  return with_trailing_separator(std::move(out), ends_with_separator(path));
}

std::string resolve_existing(std::string_view absolute) {
  // Components still to walk, the next one last.
  std::vector<std::string> pending;
  auto push_path = [&pending](std::string_view p) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= p.size()) {
      size_t j = p.find('/', i);
      if (j == std::string_view::npos) j = p.size();
      if (j > i) parts.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.emplace_back(*it);
  };
  push_path(absolute);

  std::string cur = "/";
  // Components appended below the deepest existing directory. A writer creates them as
  // directories, so ".." after one leads back to that directory, and links are followed
  // again from there on, as the system will follow them once the directories exist.
  size_t missing = 0;
  int links = 0;
  while (!pending.empty()) {
    std::string c = std::move(pending.back());
    pending.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      cur = parent_of(cur);
      if (cur.empty()) cur = "/";
      if (missing) --missing;
      continue;
    }
    std::string next = join(cur, c);
    if (missing) {
      ++missing;
    } else {
      struct stat st;
      if (lstat(os_path(next), &st) != 0) {
        missing = 1;
      } else if (S_ISLNK(st.st_mode) && links < 40) {
        ++links;
        std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = readlink(os_path(next), target.data(), target.size());
        if (n >= 0 && size_t(n) < target.size()) {
          target.resize(size_t(n));
          if (target.starts_with('/')) cur = "/";
          push_path(target);
          continue;
        }
        missing = 1;
      }
    }
    cur = std::move(next);
  }
  return cur;
}

Forms forms_of(std::string_view path) {
  Forms f;
  f.raw = std::string(path);
  // An empty path names nothing on disk, and one the system refuses as too long names nothing
  // it could reach: only the text itself counts.
  if (path.empty() || too_long(path)) return f;
  f.lexical = lexical_absolute(path);
  f.real = with_trailing_separator(resolve_existing(absolute_text(path)), ends_with_separator(path));
  return f;
}

bool has_system_prefix(std::string_view text, bool for_writes) {
  // The prefixes are short ASCII texts: when the text starts with more ASCII bytes than the
  // longest of them, lower-casing just those decides.
  constexpr size_t kHead = 64;
  static const bool short_prefixes = std::all_of(system_prefixes().begin(), system_prefixes().end(),
                                                 [](const SystemPrefix& p) { return p.text.size() < kHead; });
  if (!short_prefixes) return starts_with_any(fstext::lower(text), for_writes);
  std::string_view head = text.substr(0, kHead);
  if (fstext::is_ascii(head)) {
    char buf[kHead];
    for (size_t i = 0; i < head.size(); ++i) buf[i] = ascii_lower(head[i]);
    return starts_with_any(std::string_view(buf, head.size()), for_writes);
  }
  return starts_with_any(fstext::lower(text), for_writes);
}

bool forms_protected(const Forms& f, bool for_writes) {
  return has_system_prefix(f.raw, for_writes) || (!f.lexical.empty() && has_system_prefix(f.lexical, for_writes)) ||
         (!f.real.empty() && has_system_prefix(f.real, for_writes));
}

}  // namespace fspath

bool is_protected_path(std::string_view path) { return fspath::forms_protected(fspath::forms_of(path), false); }

bool is_refused_write_path(std::string_view path) { return fspath::forms_protected(fspath::forms_of(path), true); }

ResolvedPath resolve_allowed_text_path(const std::string& path) {
  ResolvedPath r;
  if (fspath::too_long(path)) {
    r.error = fmt("Cannot resolve path {}: {}", {path, std::strerror(ENAMETOOLONG)});
    return r;
  }
  char* canonical = realpath(fspath::os_path(path), nullptr);
  if (!canonical) {
    r.error = fmt("Cannot resolve path {}: {}", {path, std::strerror(errno)});
    return r;
  }
  std::string resolved(canonical);
  std::free(canonical);
  std::string_view name = resolved;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string_view ext = fspath::extension_of(name);
  std::string lowered = is_valid_utf8(ext) ? fstext::lower(ext) : std::string();
  for (auto allowed : fspath::kTextExtensions) {
    if (lowered == allowed) {
      r.ok = true;
      r.path = std::move(resolved);
      return r;
    }
  }
  r.error = fmt("File extension '{}' is not in the allowlist", {lowered});
  return r;
}

}  // namespace vhx
