// File commands: the general file tools, the text readers and the writers.
#include "fs.hpp"

#include "fs_paths.hpp"
#include "fs_text.hpp"
#include "text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace vhx {
namespace {

constexpr uint64_t kReadLimit = 20971520;       // fs_read_file, read_file_bytes
constexpr uint64_t kChatReadLimit = 5242880;    // read_text_file_for_chat
constexpr uint64_t kWriteLimit = 52428800;      // every writer
constexpr uint64_t kSearchFileLimit = 5242880;  // files examined by the content search
constexpr size_t kListLimit = 5000;             // entries answered by a listing
constexpr uint32_t kSearchDepth = 7;            // directory levels the searches read
constexpr size_t kLineChars = 300;              // characters kept of a matching line
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

const char* const kNotUtf8 = "stream did not contain valid UTF-8";
const char* const kNotRegular = "not a regular file";

std::string os_error(int err) { return std::strerror(err); }
std::string num(uint64_t n) { return std::to_string(n); }
std::string too_long_error() { return os_error(ENAMETOOLONG); }

Outcome refused(const std::string& path) { return fail(fmt("Path is in the system-protected list: {}", {path})); }

Outcome text_value(std::string_view text) {
  std::string out;
  fstext::append_json_string(out, text);
  return ok_raw(std::move(out));
}

// --- reading and writing whole files ---------------------------------------------------------

// Why a file could not be read or written: an errno, or a path that is not a regular file.
struct FileFault {
  int err = 0;               // errno of a failed open, read or write
  bool not_regular = false;  // a pipe, device or socket: never read nor written
  bool failed() const { return err || not_regular; }
  std::string reason() const { return not_regular ? kNotRegular : os_error(err); }
};

struct ReadResult : FileFault {
  bool too_large = false;  // more than the limit arrived (the file grew after its size was taken)
  uint64_t seen = 0;       // bytes read when the limit was passed
};

// Reads a whole file into `out`, sized from the open file's metadata and streamed to its end.
// With a limit, stops as soon as more than `limit` bytes have arrived.
// `known_size` saves the metadata call when the caller has just read it.
ReadResult read_fd(int fd, std::string& out, uint64_t limit, std::optional<uint64_t> known_size = std::nullopt) {
  ReadResult r;
  uint64_t hint = 0;
  if (known_size) {
    hint = *known_size;
  } else if (struct stat st; fstat(fd, &st) == 0 && st.st_size > 0) {
    hint = uint64_t(st.st_size);
  }
  if (limit != kNoLimit) hint = std::min(hint, limit);
  // One byte beyond the expected size lets the end show up without growing the buffer.
  out.clear();
  fstext::reserve_large(out, std::max<size_t>(size_t(hint) + 1, 4096));
  out.resize(std::max<size_t>(size_t(hint) + 1, 4096));
  size_t len = 0;
  for (;;) {
    if (len == out.size()) out.resize(out.size() * 2);
    size_t room = out.size() - len;
    if (limit != kNoLimit) room = size_t(std::min<uint64_t>(room, limit + 1 - len));
    ssize_t n = read(fd, out.data() + len, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.err = errno;
      break;
    }
    if (n == 0) break;
    len += size_t(n);
    if (len > limit) {
      r.too_large = true;
      r.seen = len;
      break;
    }
  }
  out.resize(len);
  return r;
}

// Reads a regular file. The open does not wait (a named pipe would block it until a writer
// came), and whatever the open file turns out to be other than a regular file is not read: a
// pipe or a device may never end.
ReadResult read_path(const std::string& path, std::string& out, uint64_t limit) {
  ReadResult r;
  int fd = open(fspath::os_path(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.err = errno;
    return r;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    r.err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    r.err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    r.not_regular = true;
  } else {
    r = read_fd(fd, out, limit, uint64_t(st.st_size));
  }
  close(fd);
  return r;
}

int write_fd(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= size_t(n);
  }
  return 0;
}

// Opens a regular file for writing, creating it (mode 0666 less the umask) when it is missing;
// `flags` adds O_APPEND. Only a regular file is written: a path that exists as
// anything else is refused before it is opened (opening a named pipe for writing waits for a
// reader, and opening a device may act on it), and the open does not wait either, so that a
// pipe put in the file's place meanwhile is refused after it. Answers the descriptor, or -1
// with `fault` set.
int open_regular_for_write(const std::string& path, int flags, FileFault& fault) {
  const char* os = fspath::os_path(path);
  struct stat st;
  if (stat(os, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) fault.err = EISDIR;  // as the open itself would answer
    else fault.not_regular = true;
    return -1;
  }
  int fd = open(os, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags, 0666);
  if (fd < 0) {
    fault.err = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    fault.err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    fault.not_regular = true;
  } else {
    // A regular file is written as without the flag; cleared so that nothing later depends on it.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0) return fd;
    fault.err = errno;
  }
  close(fd);
  return -1;
}

// The file a write to `path` lands in: its links followed (a link stays a link and its target is
// written, as an open would), as far as the path exists. Answers 0 or the errno that an open of
// the path would meet on the way (a missing file at the end is no error: `st` is then unset).
int follow_links(const std::string& path, std::string& final_path, std::optional<struct stat>& st) {
  final_path = path;
  st.reset();
  for (int links = 0;; ++links) {
    struct stat own;
    if (lstat(fspath::os_path(final_path), &own) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(own.st_mode)) {
      st = own;
      return 0;
    }
    if (links == 40) return ELOOP;
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(fspath::os_path(final_path), target.data(), target.size());
    if (n < 0) return errno;
    if (size_t(n) >= target.size()) return ENAMETOOLONG;
    target.resize(size_t(n));
    if (!target.starts_with('/')) {
      std::string dir = fspath::parent_of(final_path);
      if (!dir.empty()) target = fspath::join(dir, target);
    }
    if (fspath::too_long(target)) return ENAMETOOLONG;
    final_path = std::move(target);
  }
}

// A whole-file write that replaces its target only once all of it is on disk: the content goes
// into a new file beside the target (same folder, a hidden temporary name), which is flushed and
// then renamed over the target. A write that fails on the way (a full disk, a size limit) removes
// the temporary file, so no new file is left behind and an existing one keeps what it held.
//
// An existing target must be a regular file that may be opened for writing (so a read-only file
// stays refused, and a pipe or device is never opened); its mode and, where the system lets us,
// its owner and group pass to the file that replaces it. A folder in which no new name may be
// made cannot take the write, even when the file itself is writable; a file with other hard links
// is replaced under this name only, and the other names keep the old content.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement() { discard(); }

  // Makes the temporary file for `path`; false with `fault` set as opening `path` would.
  bool open(const std::string& path, FileFault& fault) {
    // A NUL ends the path for the system (`fspath::os_path`): such a path names no file, and the
    // names made from it here would name others.
    if (path.find('\0') != std::string::npos) return set(fault, ENOENT);
    std::string target;
    std::optional<struct stat> existing;
    if (int err = follow_links(path, target, existing)) return set(fault, err);
    if (target.ends_with('/')) return set(fault, EISDIR);  // as the open of a new "name/" answers
    if (existing) {
      if (S_ISDIR(existing->st_mode)) return set(fault, EISDIR);
      if (!S_ISREG(existing->st_mode)) {
        fault.not_regular = true;
        return false;
      }
      // The open that the write used to make, without truncating: its refusal is the write's.
      int probe = ::open(fspath::os_path(target), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (probe < 0) return set(fault, errno);
      struct stat st;
      int err = fstat(probe, &st) != 0 ? errno : 0;
      close(probe);
      if (err) return set(fault, err);
      if (!S_ISREG(st.st_mode)) {
        fault.not_regular = true;
        return false;
      }
      existing = st;
    }
    std::string folder = fspath::parent_of(target);
    if (folder.empty()) folder = ".";
    size_t slash = target.rfind('/');
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name_.empty()) return set(fault, ENOENT);
    dir_ = ::open(fspath::os_path(folder), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return set(fault, errno);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = temporary_name(name_);
      fd_ = openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
      temp_.clear();
      return set(fault, errno);
    }
    if (existing) {
      // the owner first: a change of owner clears the set-id bits that the mode then restores
      // another user's file, or a group we are not in, leaves the new file ours, as a copy would be
      if (fchown(fd_, existing->st_uid, existing->st_gid) != 0) (void)!fchown(fd_, uid_t(-1), existing->st_gid);
      (void)!fchmod(fd_, existing->st_mode & 07777);
    }
    return true;
  }

  int fd() const { return fd_; }

  // Flushes the content to disk and renames the file over the target; answers 0 or the errno
  // of the step that failed, after which nothing of the write is left.
  int commit() {
    int err = fsync(fd_) != 0 ? errno : 0;
    if (close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    if (!err && renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) err = errno;
    if (err) {
      discard();
      return err;
    }
    temp_.clear();
    // the new name on disk too; a folder that cannot be opened for it keeps the rename in memory
    int folder = openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
    return 0;
  }

 private:
  static bool set(FileFault& fault, int err) {
    fault.err = err;
    return false;
  }

  // ".<name>.<six random letters>.part": hidden, in the target's folder, with the start of the
  // target's name (cut on a character boundary so the whole name stays within the system's limit).
  static std::string temporary_name(std::string_view name) {
    constexpr size_t kKept = 200;
    if (name.size() > kKept) {
      size_t cut = kKept;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
      name = name.substr(0, cut);
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (getentropy(random, sizeof random) != 0)
      for (auto& r : random) r = static_cast<unsigned char>(std::rand());
    std::string out = ".";
    out.append(name);
    out.push_back('.');
    for (unsigned char r : random) out.push_back(kLetters[r % (sizeof kLetters - 1)]);
    out += ".part";
    return out;
  }

  void discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlinkat(dir_, temp_.c_str(), 0);
    temp_.clear();
    if (dir_ >= 0) close(dir_);
    dir_ = -1;
  }

  int dir_ = -1;
  int fd_ = -1;
  std::string name_;  // the target's name in its folder
  std::string temp_;  // the temporary file's name while it exists
};

// Writes all of `data` as the new content of the regular file at `path` (created when missing),
// replacing the file only when the whole write succeeded.
FileFault write_path(const std::string& path, std::string_view data) {
  FileFault f;
  FileReplacement file;
  if (!file.open(path, f)) return f;
  if (int err = write_fd(file.fd(), data)) f.err = err;
  else f.err = file.commit();
  return f;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(fspath::os_path(path), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(fspath::os_path(path), &st) == 0;
}

// Creates the directory and every missing ancestor; an existing directory is success.
int make_dirs(const std::string& path) {
  if (path.empty()) return 0;
  if (path.find('\0') != std::string::npos) return ENOENT;
  if (mkdir(fspath::os_path(path), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_directory(path) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  std::string parent = fspath::parent_of(path);
  if (parent.empty() || parent == path) return err;
  if (int e = make_dirs(parent)) return e;
  if (mkdir(fspath::os_path(path), 0777) == 0) return 0;
  err = errno;
  return err == EEXIST && is_directory(path) ? 0 : err;
}

Outcome limited_text(const std::string& caller_path, const std::string& open_path, uint64_t limit,
                     const char* read_template) {
  struct stat st;
  if (stat(fspath::os_path(open_path), &st) != 0)
    return fail(fmt("Cannot stat {}: {}", {caller_path, os_error(errno)}));
  if (uint64_t(st.st_size) > limit)
    return fail(fmt("File too large ({} bytes, limit {})", {num(st.st_size), num(limit)}));
  std::string text;
  ReadResult r = read_path(open_path, text, limit);
  if (r.failed()) return fail(fmt(read_template, {caller_path, r.reason()}));
  if (r.too_large) return fail(fmt("File too large ({} bytes, limit {})", {num(r.seen), num(limit)}));
  if (!is_valid_utf8(text)) return fail(fmt(read_template, {caller_path, kNotUtf8}));
  return text_value(text);
}

// The bytes as a JSON array of numbers, written straight into one buffer.
std::string bytes_json(std::string_view data) {
  static const auto table = [] {
    std::array<std::array<char, 4>, 256> t{};  // digits, then the length in the last slot
    for (int i = 0; i < 256; ++i) {
      std::string s = std::to_string(i);
      for (size_t k = 0; k < s.size(); ++k) t[i][k] = s[k];
      t[i][3] = char(s.size());
    }
    return t;
  }();
  std::string out;
  fstext::reserve_large(out, data.size() * 4 + 2);
  out.resize(data.size() * 4 + 2);
  char* p = out.data();
  *p++ = '[';
  for (size_t i = 0; i < data.size(); ++i) {
    const auto& e = table[static_cast<unsigned char>(data[i])];
    std::memcpy(p, e.data(), 3);
    p += e[3];
    *p++ = ',';
  }
  if (!data.empty()) --p;  // the last comma
  *p++ = ']';
  out.resize(size_t(p - out.data()));
  return out;
}

// --- walks ------------------------------------------------------------------------------------

// A directory of a walk: its path as the answer shows it, plus the forms the protection test
// looks at, carried along so a child costs no system call unless it is a link.
struct WalkDir {
  fspath::Forms forms;
  const std::string& path() const { return forms.raw; }
};

WalkDir child_of(const WalkDir& dir, std::string_view name, bool is_link) {
  WalkDir c;
  c.forms.raw = fspath::join(dir.forms.raw, name);
  c.forms.lexical = dir.forms.lexical.empty() ? std::string() : fspath::join(dir.forms.lexical, name);
  if (!dir.forms.real.empty()) {
    c.forms.real = fspath::join(dir.forms.real, name);
    if (is_link) c.forms.real = fspath::resolve_existing(c.forms.real);
  }
  return c;
}

bool dot_entry(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

// Entry type from the listing, asking the file system only when the listing does not say.
unsigned char entry_type(int dir_fd, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type;
  struct stat st;
  if (fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  return DT_UNKNOWN;
}

struct Listing {
  std::string json = "[";
  size_t count = 0;
};

void append_dir_entry(Listing& l, std::string_view name, const std::string& path, const struct stat& st) {
  if (l.count) l.json.push_back(',');
  l.json += "{\"name\":";
  fstext::append_json_string(l.json, name);
  l.json += ",\"path\":";
  fstext::append_json_string(l.json, path);
  l.json += ",\"is_dir\":";
  fstext::append_json_bool(l.json, S_ISDIR(st.st_mode));
  l.json += ",\"size\":";
  fstext::append_json_uint(l.json, uint64_t(st.st_size));
  l.json += ",\"modified\":";
  fstext::append_json_time(l.json, st.st_mtim.tv_sec);
  l.json.push_back('}');
  ++l.count;
}

// Appends the entries of `dir` in listing order, each directory before its contents. The
// entries describe themselves as listed: a link to a directory is not a directory.
bool list_directory_recursive(const WalkDir& dir, bool recursive, uint32_t max_depth, uint32_t depth, Listing& l,
                              std::string* error) {
  if (l.count >= kListLimit) return true;
  DIR* d = opendir(fspath::os_path(dir.path()));
  if (!d) {
    if (error) *error = fmt("Cannot read directory {}: {}", {dir.path(), os_error(errno)});
    return false;
  }
  const bool down = recursive && depth < max_depth;
  const int fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    if (dot_entry(e->d_name)) continue;
    if (l.count >= kListLimit) break;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string_view name = e->d_name;
    if (down && S_ISDIR(st.st_mode)) {
      WalkDir child = child_of(dir, name, false);
      append_dir_entry(l, name, child.path(), st);
      if (!fspath::forms_protected(child.forms))
        list_directory_recursive(child, true, max_depth, depth + 1, l, nullptr);
    } else {
      append_dir_entry(l, name, fspath::join(dir.path(), name), st);
    }
  }
  closedir(d);
  return true;
}

void search_files_recursive(const WalkDir& dir, const std::string& pattern, std::vector<std::string>& results,
                            size_t maximum, uint32_t depth) {
  if (depth >= kSearchDepth || results.size() >= maximum) return;
  DIR* d = opendir(fspath::os_path(dir.path()));
  if (!d) return;
  const int fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    if (dot_entry(e->d_name)) continue;
    if (results.size() >= maximum) break;
    unsigned char type = entry_type(fd, e);
    WalkDir child = child_of(dir, e->d_name, type == DT_LNK);
    if (fspath::forms_protected(child.forms)) continue;
    if (fstext::lower(e->d_name).find(pattern) != std::string::npos) results.push_back(child.path());
    if (type == DT_DIR) search_files_recursive(child, pattern, results, maximum, depth + 1);
  }
  closedir(d);
}

struct ContentSearch {
  std::string query;                                   // lower-cased
  std::optional<std::vector<std::string>> extensions;  // lower-cased
  size_t maximum = 0;
  std::string json = "[";
  size_t count = 0;
  std::string text, lowered;  // reused buffers
  bool full() const { return count >= maximum; }
};

bool extension_wanted(const ContentSearch& s, std::string_view name) {
  if (!s.extensions) return true;
  std::string ext = fstext::lower(fspath::extension_of(name));
  for (const auto& e : *s.extensions)
    if (e == ext) return true;
  return false;
}

void append_match(ContentSearch& s, const std::string& path, uint32_t line, std::string_view content) {
  if (s.count) s.json.push_back(',');
  s.json += "{\"path\":";
  fstext::append_json_string(s.json, path);
  s.json += ",\"line\":";
  fstext::append_json_uint(s.json, line);
  s.json += ",\"content\":";
  fstext::append_json_string(s.json, fstext::first_chars(content, kLineChars));
  s.json.push_back('}');
  ++s.count;
}

// Matches the lines of s.text, numbered from 1. A "\r" before a "\n" is not part of its line;
// the text after the last "\n" is a line when it is not empty.
void search_lines(ContentSearch& s, const std::string& path) {
  const std::string& t = s.text;
  const bool all_ascii = fstext::is_ascii(t);
  s.lowered.assign(t);
  ascii_lower_in_place(s.lowered);
  size_t pos = 0;
  uint32_t line = 0;
  while (pos < t.size()) {
    const void* nl = std::memchr(t.data() + pos, '\n', t.size() - pos);
    size_t end = nl ? size_t(static_cast<const char*>(nl) - t.data()) : t.size();
    size_t next = nl ? end + 1 : t.size();
    if (nl && end > pos && t[end - 1] == '\r') --end;
    ++line;
    if (s.full()) return;
    std::string_view content(t.data() + pos, end - pos);
    bool match;
    if (all_ascii || fstext::is_ascii(content))
      match = std::string_view(s.lowered).substr(pos, end - pos).find(s.query) != std::string_view::npos;
    else match = fstext::lower(content).find(s.query) != std::string::npos;
    if (match) append_match(s, path, line, content);
    pos = next;
  }
}

void search_content_recursive(const WalkDir& dir, ContentSearch& s, uint32_t depth) {
  if (depth >= kSearchDepth || s.full()) return;
  DIR* d = opendir(fspath::os_path(dir.path()));
  if (!d) return;
  const int fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    if (dot_entry(e->d_name)) continue;
    if (s.full()) break;
    unsigned char type = entry_type(fd, e);
    WalkDir child = child_of(dir, e->d_name, type == DT_LNK);
    if (fspath::forms_protected(child.forms)) continue;
    if (type == DT_DIR) {
      search_content_recursive(child, s, depth + 1);
      continue;
    }
    // Only regular files are read: a link's listing size says nothing about its target, and
    // a pipe or device would never end.
    if (type != DT_REG || !extension_wanted(s, e->d_name)) continue;
    int file = openat(fd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) continue;
    struct stat st;
    bool readable = fstat(file, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kSearchFileLimit;
    ReadResult r;
    if (readable) r = read_fd(file, s.text, kSearchFileLimit, uint64_t(st.st_size));
    close(file);
    if (!readable || r.err || r.too_large || !is_valid_utf8(s.text)) continue;
    search_lines(s, child.path());
  }
  closedir(d);
}

WalkDir walk_root(const std::string& path) { return WalkDir{fspath::forms_of(path)}; }

}  // namespace

// --- the general tools ---------------------------------------------------------------------------

Outcome fs_get_info(const std::string& path) {
  const bool reachable = !fspath::too_long(path);
  if (reachable && is_protected_path(path)) return refused(path);
  std::string out = "{\"path\":";
  fstext::append_json_string(out, path);
  struct stat st;
  if (!reachable || stat(fspath::os_path(path), &st) != 0) {
    out += ",\"exists\":false,\"is_dir\":false,\"is_file\":false,\"size\":0,\"modified\":null,\"readonly\":false}";
    return ok_raw(std::move(out));
  }
  out += ",\"exists\":true,\"is_dir\":";
  fstext::append_json_bool(out, S_ISDIR(st.st_mode));
  out += ",\"is_file\":";
  fstext::append_json_bool(out, S_ISREG(st.st_mode));
  out += ",\"size\":";
  fstext::append_json_uint(out, uint64_t(st.st_size));
  out += ",\"modified\":";
  fstext::append_json_time(out, st.st_mtim.tv_sec);
  out += ",\"readonly\":";
  fstext::append_json_bool(out, (st.st_mode & 0222) == 0);
  out.push_back('}');
  return ok_raw(std::move(out));
}

Outcome fs_read_file(const std::string& path) {
  if (fspath::too_long(path)) return fail(fmt("Cannot stat {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  return limited_text(path, path, kReadLimit, "Failed to read {}: {}");
}

Outcome fs_edit_block(const std::string& path, const std::string& old_text, const std::string& new_text) {
  if (fspath::too_long(path)) return fail(fmt("Failed to read {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  std::string text;
  ReadResult r = read_path(path, text, kNoLimit);
  if (r.failed()) return fail(fmt("Failed to read {}: {}", {path, r.reason()}));
  if (!is_valid_utf8(text)) return fail(fmt("Failed to read {}: {}", {path, kNotUtf8}));
  size_t count = 0, first = std::string::npos;
  if (old_text.empty()) {
    // An empty text occurs before every character and at the end.
    count = fstext::count_chars(text) + 1;
    first = 0;
  } else {
    for (size_t at = text.find(old_text); at != std::string::npos; at = text.find(old_text, at + old_text.size())) {
      if (!count) first = at;
      ++count;
    }
  }
  if (count == 0) return fail(fmt("old_text not found in {}", {path}));
  if (count > 1) return fail(fmt("old_text occurs {} times in {} — make it more specific", {num(count), path}));
  text.replace(first, old_text.size(), new_text);
  if (FileFault w = write_path(path, text); w.failed()) return fail(fmt("Failed to write {}: {}", {path, w.reason()}));
  return ok();
}

Outcome fs_write_file(const std::string& path, const std::string& contents) {
  if (fspath::too_long(path)) return fail(fmt("Failed to write {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  if (contents.size() > kWriteLimit) return fail(fmt("Content too large ({} bytes)", {num(contents.size())}));
  std::string parent = fspath::parent_of(path);
  if (!parent.empty() && !exists(parent))
    if (int err = make_dirs(parent)) return fail(fmt("Failed to create parent dir: {}", {os_error(err)}));
  if (FileFault w = write_path(path, contents); w.failed())
    return fail(fmt("Failed to write {}: {}", {path, w.reason()}));
  return ok();
}

Outcome fs_append_file(const std::string& path, const std::string& contents) {
  if (fspath::too_long(path)) return fail(fmt("Failed to open {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  // An append cannot go through a new file without copying the whole file first, so it writes in
  // place; a failure on the way takes back what it added: the file is cut to its length before
  // the append, or removed when the append created it.
  std::string target;
  std::optional<struct stat> existing;
  FileFault f;
  if (int err = follow_links(path, target, existing)) f.err = err;
  int fd = f.failed() ? -1 : open_regular_for_write(target, O_APPEND, f);
  if (fd < 0) return fail(fmt("Failed to open {}: {}", {path, f.reason()}));
  struct stat before;
  const bool sized = fstat(fd, &before) == 0;
  int err = write_fd(fd, contents);
  if (!err && fsync(fd) != 0) err = errno;
  if (err) {
    if (!existing) unlink(fspath::os_path(target));
    else if (sized) (void)!ftruncate(fd, before.st_size);
  }
  if (close(fd) != 0 && !err) err = errno;
  if (err) return fail(fmt("Failed to append: {}", {os_error(err)}));
  return ok();
}

Outcome fs_delete_path(const std::string& path) {
  if (fspath::too_long(path)) return fail(fmt("Cannot stat {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  struct stat st;
  if (stat(fspath::os_path(path), &st) != 0) return fail(fmt("Cannot stat {}: {}", {path, os_error(errno)}));
  // A link goes as a link: removing it never reaches what it points to.
  struct stat own;
  bool link = lstat(fspath::os_path(path), &own) == 0 && S_ISLNK(own.st_mode);
  if (!link && S_ISDIR(st.st_mode)) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return fail(fmt("Failed to remove dir {}: {}", {path, ec.message()}));
    return ok();
  }
  if (unlink(fspath::os_path(path)) != 0) return fail(fmt("Failed to remove file {}: {}", {path, os_error(errno)}));
  return ok();
}

Outcome fs_create_directory(const std::string& path) {
  if (fspath::too_long(path)) return fail(fmt("Failed to create {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  if (int err = make_dirs(path)) return fail(fmt("Failed to create {}: {}", {path, os_error(err)}));
  return ok();
}

Outcome fs_copy(const std::string& src, const std::string& dst) {
  auto failed = [&](const std::string& why) { return fail(fmt("Failed to copy {} → {}: {}", {src, dst, why})); };
  if (fspath::too_long(src) || fspath::too_long(dst)) return failed(too_long_error());
  if (is_protected_path(src)) return refused(src);
  if (is_protected_path(dst)) return refused(dst);
  // The open does not wait for a writer when the source is a named pipe; only a regular file
  // is copied.
  int in = open(fspath::os_path(src), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failed(os_error(errno));
  struct stat st;
  if (fstat(in, &st) != 0) {
    int err = errno;
    close(in);
    return failed(os_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(in);
    return failed("the source path is not a regular file");
  }
  // Copying a file onto itself would truncate it before reading it.
  struct stat target;
  if (stat(fspath::os_path(dst), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
    close(in);
    return failed("source and destination are the same file");
  }
  FileFault f;
  FileReplacement replacement;
  if (!replacement.open(dst, f)) {
    close(in);
    return failed(f.not_regular ? "the destination path is not a regular file" : os_error(f.err));
  }
  const int out = replacement.fd();
  uint64_t copied = 0;
  int err = 0;
  bool kernel_copy = true;
  std::string buf;
  for (;;) {
    ssize_t n;
    if (kernel_copy) {
      n = sendfile(out, in, nullptr, size_t(1) << 30);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS) && copied == 0) {
        kernel_copy = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1 << 16);
      n = read(in, buf.data(), buf.size());
      if (n > 0) {
        if ((err = write_fd(out, std::string_view(buf.data(), size_t(n))))) break;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    copied += uint64_t(n);
  }
  close(in);
  if (!err) err = replacement.commit();
  if (err) return failed(os_error(err));
  return ok(Json(copied));
}

Outcome fs_move(const std::string& src, const std::string& dst) {
  if (fspath::too_long(src) || fspath::too_long(dst))
    return fail(fmt("Failed to move {} → {}: {}", {src, dst, too_long_error()}));
  if (is_protected_path(src)) return refused(src);
  if (is_protected_path(dst)) return refused(dst);
  if (rename(fspath::os_path(src), fspath::os_path(dst)) != 0)
    return fail(fmt("Failed to move {} → {}: {}", {src, dst, os_error(errno)}));
  return ok();
}

Outcome fs_list_directory(const std::string& path, bool recursive, uint32_t max_depth) {
  if (fspath::too_long(path)) return fail(fmt("Cannot read directory {}: {}", {path, too_long_error()}));
  if (is_protected_path(path)) return refused(path);
  Listing l;
  std::string error;
  if (!list_directory_recursive(walk_root(path), recursive, max_depth, 0, l, &error)) return fail(error);
  l.json.push_back(']');
  return ok_raw(std::move(l.json));
}

Outcome fs_search_files(const std::string& root, const std::string& pattern, uint32_t max_results) {
  if (fspath::too_long(root)) return ok_raw("[]");  // a root that cannot be opened holds nothing
  if (is_protected_path(root)) return refused(root);
  std::vector<std::string> results;
  search_files_recursive(walk_root(root), fstext::lower(pattern), results, max_results, 0);
  std::string out = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    if (i) out.push_back(',');
    fstext::append_json_string(out, results[i]);
  }
  out.push_back(']');
  return ok_raw(std::move(out));
}

Outcome fs_search_content(const std::string& root, const std::string& query, uint32_t max_results,
                          const std::optional<std::vector<std::string>>& extensions) {
  if (fspath::too_long(root)) return ok_raw("[]");  // a root that cannot be opened holds nothing
  if (is_protected_path(root)) return refused(root);
  ContentSearch s;
  s.query = fstext::lower(query);
  s.maximum = max_results;
  if (extensions) {
    s.extensions.emplace();
    for (const auto& e : *extensions) s.extensions->push_back(fstext::lower(e));
  }
  search_content_recursive(walk_root(root), s, 0);
  s.json.push_back(']');
  return ok_raw(std::move(s.json));
}

// --- the readers -----------------------------------------------------------------------------

Outcome read_file_content(const std::string& path) {
  ResolvedPath p = resolve_allowed_text_path(path);
  if (!p.ok) return fail(p.error);
  std::string text;
  ReadResult r = read_path(p.path, text, kNoLimit);
  if (r.failed()) return fail(fmt("Failed to read file {}: {}", {path, r.reason()}));
  if (!is_valid_utf8(text)) return fail(fmt("Failed to read file {}: {}", {path, kNotUtf8}));
  return text_value(text);
}

Outcome read_file_bytes(const std::string& path) {
  ResolvedPath p = resolve_allowed_text_path(path);
  if (!p.ok) return fail(p.error);
  struct stat st;
  if (stat(fspath::os_path(p.path), &st) != 0) return fail(fmt("Cannot stat {}: {}", {path, os_error(errno)}));
  if (uint64_t(st.st_size) > kReadLimit)
    return fail(fmt("File too large ({} bytes, limit {})", {num(st.st_size), num(kReadLimit)}));
  std::string bytes;
  ReadResult r = read_path(p.path, bytes, kReadLimit);
  if (r.failed()) return fail(fmt("Failed to read file {}: {}", {path, r.reason()}));
  if (r.too_large) return fail(fmt("File too large ({} bytes, limit {})", {num(r.seen), num(kReadLimit)}));
  return ok_raw(bytes_json(bytes));
}

Outcome read_text_file_for_chat(const std::string& path) {
  ResolvedPath p = resolve_allowed_text_path(path);
  if (!p.ok) return fail(p.error);
  return limited_text(path, p.path, kChatReadLimit, "Failed to read file {}: {}");
}

// --- the writers -----------------------------------------------------------------------------

namespace {
Outcome write_bytes(const std::string& path, std::string_view data) {
  if (fspath::too_long(path)) return fail(fmt("Failed to write {}: {}", {path, too_long_error()}));
  if (data.size() > kWriteLimit)
    return fail(fmt("File too large ({} bytes, limit {})", {num(data.size()), num(kWriteLimit)}));
  if (FileFault w = write_path(path, data); w.failed()) return fail(fmt("Failed to write {}: {}", {path, w.reason()}));
  return ok();
}
}  // namespace

Outcome write_text_file(const std::string& path, const std::string& contents) { return write_bytes(path, contents); }

Outcome write_binary_file(const std::string& path, const std::vector<uint8_t>& contents) {
  return write_bytes(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

Outcome write_text_file_with_dirs(const std::string& path, const std::string& contents) {
  if (fspath::too_long(path)) return fail(fmt("Failed to write {}: {}", {path, too_long_error()}));
  if (contents.size() > kWriteLimit)
    return fail(fmt("File too large ({} bytes, limit {})", {num(contents.size()), num(kWriteLimit)}));
  if (is_refused_write_path(path)) return fail(fmt("Refusing to write into system path: {}", {path}));
  std::string parent = fspath::parent_of(path);
  if (!parent.empty() && !exists(parent))
    if (int err = make_dirs(parent))
      return fail(fmt("Failed to create parent directory {}: {}", {parent, os_error(err)}));
  if (FileFault w = write_path(path, contents); w.failed())
    return fail(fmt("Failed to write {}: {}", {path, w.reason()}));
  return ok();
}

}  // namespace vhx
