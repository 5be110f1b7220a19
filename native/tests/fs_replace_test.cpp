// Writes that fail half way leave nothing behind, and a replaced file keeps its name, its links,
// its mode and its owner.
#include "fs.hpp"
#include "fs_fixture.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

namespace vhx {
namespace {

using fstest::error_of;
using fstest::TempDir;
using fstest::value_of;

// Files may grow to `bytes` while it lives; a write past that fails with EFBIG (the signal that
// would end the process is ignored), as a disk that fills up under the write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

constexpr rlim_t kLimit = 64 * 1024;
const std::string kBig(256 * 1024, 'n');  // four times what the limit lets through

// Each writer, given a target that exists ("old content") or not, fails past the limit; the
// target is as it was, and the folder holds the same names as before (no temporary file).
TEST(FailedWrites, LeaveNoNewFileAndKeepTheOldOneWhole) {
  TempDir t;
  const std::string src = t.write("src/big.txt", kBig);
  const std::string old = "old content MARK\n";
  struct Writer {
    const char* command;
    std::function<Outcome(const std::string&)> run;
    std::function<std::string(const std::string&)> error;
    bool creates;  // the command makes the file when it is missing
  };
  const auto write_error = [](const std::string& p) { return "Failed to write " + p + ": File too large"; };
  const std::vector<Writer> writers = {
      {"fs_write_file", [](const std::string& p) { return fs_write_file(p, kBig); }, write_error, true},
      {"write_text_file", [](const std::string& p) { return write_text_file(p, kBig); }, write_error, true},
      {"write_binary_file",
       [](const std::string& p) { return write_binary_file(p, std::vector<uint8_t>(kBig.begin(), kBig.end())); },
       write_error, true},
      {"write_text_file_with_dirs", [](const std::string& p) { return write_text_file_with_dirs(p, kBig); },
       write_error, true},
      {"fs_edit_block", [](const std::string& p) { return fs_edit_block(p, "MARK", kBig); }, write_error, false},
      {"fs_copy", [&](const std::string& p) { return fs_copy(src, p); },
       [&](const std::string& p) { return "Failed to copy " + src + " → " + p + ": File too large"; }, true},
      {"fs_append_file", [](const std::string& p) { return fs_append_file(p, kBig); },
       [](const std::string&) { return std::string("Failed to append: File too large"); }, true},
  };
  const std::string dir = t.dir("out");
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.command);
    const std::string existing = t.write(std::string("out/") + w.command + ".txt", old);
    const std::string fresh = t.at(std::string("out/new-") + w.command + ".txt");
    const std::set<std::string> before = names_in(dir);
    {
      FileSizeLimit limit(kLimit);
      EXPECT_EQ(error_of(w.run(existing)), w.error(existing));
      if (w.creates) EXPECT_EQ(error_of(w.run(fresh)), w.error(fresh));
    }
    EXPECT_EQ(TempDir::read(existing), old);
    EXPECT_FALSE(TempDir::exists(fresh));
    EXPECT_EQ(names_in(dir), before);
    // the same write without the limit goes through
    EXPECT_TRUE(w.run(existing).ok);
    EXPECT_GE(std::filesystem::file_size(existing), kBig.size());
  }
  EXPECT_EQ(TempDir::read(src), kBig);
}

// A replaced file is the same file to its user: a link stays a link and its target gets the new
// content (also a relative link into another folder), the mode and the owner stay, and nothing
// else is left in the folder.
TEST(Replacements, KeepTheLinkTheModeAndTheOwner) {
  TempDir t;
  const std::string file = t.write("data/report.csv", "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
  const std::string link = t.link("links/report.csv", "../data/report.csv");
  const std::string chain = t.link("links/chain.csv", link);

  EXPECT_TRUE(value_of(write_text_file(link, "through the link")).is_null());
  EXPECT_TRUE(value_of(fs_write_file(chain, "through two links")).is_null());
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(chain.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TempDir::read(file), "through two links");

  EXPECT_EQ(value_of(fs_copy(t.write("src.txt", "copied"), file)), 6);
  EXPECT_TRUE(value_of(fs_edit_block(file, "copied", "edited")).is_null());
  EXPECT_TRUE(value_of(write_text_file_with_dirs(file, "saved answer")).is_null());
  EXPECT_EQ(TempDir::read(file), "saved answer");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  EXPECT_EQ(names_in(t.at("data")), std::set<std::string>{"report.csv"});
  EXPECT_EQ(names_in(t.at("links")), (std::set<std::string>{"report.csv", "chain.csv"}));

  // a link that leads nowhere yet: the file is made where it points, the link stays
  const std::string dangling = t.link("links/later.csv", "../data/later.csv");
  EXPECT_TRUE(value_of(write_text_file(dangling, "made")).is_null());
  EXPECT_EQ(TempDir::read(t.at("data/later.csv")), "made");
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace vhx
