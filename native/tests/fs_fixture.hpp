// A private temporary directory for the file-command tests, with small builders.
#pragma once
#include "core.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vhx::fstest {

// Owns one directory from construction to destruction. Copying is disabled, because two owners
// would both delete the same tree.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vhx-fs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Links in the temp path are resolved here, so that paths built from `root_` equal the
    // resolved ones the commands return. The buffer comes from malloc.
    char* real = realpath(tmpl.c_str(), nullptr);
    root_ = real;
    std::free(real);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);  // removes links as links
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  // Joins text only: "..", "." and a trailing slash stay as written, which the path tests depend
  // on.
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

  std::string write(const std::string& rel, const std::string& content) const {
    std::string p = at(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string dir(const std::string& rel) const {
    std::string p = at(rel);
    std::filesystem::create_directories(p);
    return p;
  }
  // The target is stored as given and need not exist. A relative one counts from the link's own
  // folder.
  std::string link(const std::string& rel, const std::string& target) const {
    std::string p = at(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    if (symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink failed");
    return p;
  }
  // A file of `size` bytes that takes no space: `head` at its start, holes after it.
  std::string sparse(const std::string& rel, uint64_t size, const std::string& head = "") const {
    // A `size` below the length of `head` would cut `head` short.
    std::string p = write(rel, head);
    if (truncate(p.c_str(), off_t(size)) != 0) throw std::runtime_error("truncate failed");
    return p;
  }
  void set_mtime(const std::string& path, int64_t seconds) const {
    struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    // Sets both times, and on a link those of the link itself.
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      throw std::runtime_error("utimensat failed");
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool exists(const std::string& path) {
    struct stat st;
    // A dangling link counts as existing, since lstat does not follow it.
    return lstat(path.c_str(), &st) == 0;
  }

 private:
  std::string root_;
};

// The success value of a command as parsed JSON.
inline Json value_of(const Outcome& o) {
  EXPECT_TRUE(o.ok) << o.error;
  // The expectation above has already failed the test, so this null cannot pass unnoticed as a
  // command's empty answer.
  if (!o.ok) return nullptr;
  return Json::parse(outcome_json(o));
}

// The error text of a command that must fail.
inline std::string error_of(const Outcome& o) {
  EXPECT_FALSE(o.ok) << "unexpected success: " << outcome_json(o);
  return o.error;
}

}  // namespace vhx::fstest
