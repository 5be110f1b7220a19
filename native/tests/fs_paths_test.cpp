// Path safety: the system-folder test (text, traversal and links) and the text-file resolver.
#include "fs.hpp"
#include "fs_fixture.hpp"
#include "fs_paths.hpp"

namespace vhx {
namespace {

using fstest::error_of;
using fstest::TempDir;
using fstest::value_of;

struct PrefixCase {
  const char* path;
  bool is_protected;
};

class ProtectedText : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ProtectedText, MatchesTheSystemPrefixes) {
  EXPECT_EQ(is_protected_path(GetParam().path), GetParam().is_protected) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedText,
    ::testing::Values(
        PrefixCase{"C:\\WINDOWS\\win.ini", true}, PrefixCase{"c:\\windowsapps\\x", true},
        PrefixCase{"c:\\Windows.old", true}, PrefixCase{"C:\\Program Files (x86)\\App\\a.exe", true},
        PrefixCase{"c:\\programdata\\Microsoft\\x", true}, PrefixCase{"C:\\ProgramData\\Other\\x", false},
        PrefixCase{"C:/Windows/win.ini", false}, PrefixCase{"D:\\Windows\\x", false},
        PrefixCase{"\\\\?\\C:\\Windows\\x", false},
        // a non-ASCII letter near the start takes the full Unicode lower-casing
        PrefixCase{"C:\\WINDOWS\\\xC3\x84rger.txt", true},
        PrefixCase{"/usr/binaries", true}, PrefixCase{"/USR/BIN/ls", true}, PrefixCase{"/etc/passwd", true},
        PrefixCase{"/etc", false}, PrefixCase{"/bin/sh", true}, PrefixCase{"/sbin/init", true},
        PrefixCase{"/boot/vmlinuz", true}, PrefixCase{"/System/Library", true}, PrefixCase{"/usr/lib/x", false},
        PrefixCase{"/home/user/etc/x", false}, PrefixCase{"", false},
        // traversal is folded before the comparison
        PrefixCase{"/tmp/../etc/shadow", true}, PrefixCase{"/tmp/./x/../../usr/bin/env", true},
        PrefixCase{"/tmp/../etc/", true}, PrefixCase{"/tmp/../etc", false}, PrefixCase{"/etc/../tmp/x", true},
        PrefixCase{"../../../../../../../../../../etc/passwd", true},
        PrefixCase{"/tmp/../home/x", false}));

TEST(ProtectedLinks, ALinkIntoASystemFolderIsProtected) {
  TempDir t;
  t.dir("plain");
  t.link("etc-link", "/etc");
  t.link("usrbin-link", "/usr/bin");
  t.link("chain", t.at("usrbin-link"));
  t.link("dangling", "/etc/vhx-test-does-not-exist");
  t.link("plain-link", t.at("plain"));
  // relative target: as many ".." as the temp dir is deep, then etc
  std::string up;
  for (char c : t.root()) up += c == '/' ? "../" : "";
  t.link("rel-link", up + "etc");

  struct Case {
    std::string path;
    bool is_protected;
  };
  for (const Case& c : {
           Case{t.at("etc-link/passwd"), true},
           Case{t.at("etc-link/not-there/deeper"), true},  // the missing rest is appended
           Case{t.at("etc-link/"), true},
           Case{t.at("usrbin-link"), true},
           Case{t.at("chain"), true},
           Case{t.at("chain/sh"), true},
           Case{t.at("dangling"), true},  // a write would create the link's target
           Case{t.at("rel-link/hosts"), true},
           Case{t.at("etc-link/../tmp/x"), false},  // ".." after a link leaves its target
           Case{t.at("plain-link/x"), false},
           Case{t.at("plain/x"), false},
           Case{t.root(), false},
       }) {
    EXPECT_EQ(is_protected_path(c.path), c.is_protected) << c.path;
  }
}

TEST(ProtectedLinks, CommandsRefuseAndTouchNothing) {
  TempDir t;
  t.link("etc-link", "/etc");
  const std::string probe = "vhx-fs-test-probe-" + std::to_string(getpid());
  const std::string via_link = t.at("etc-link/" + probe);
  std::string up;
  for (char c : t.root()) up += c == '/' ? "/.." : "";
  const std::string via_dots = t.root() + up + "/etc/" + probe;

  EXPECT_EQ(error_of(fs_create_directory(via_link)), "Path is in the system-protected list: " + via_link);
  EXPECT_EQ(error_of(fs_write_file(via_dots, "x")), "Path is in the system-protected list: " + via_dots);
  EXPECT_EQ(error_of(fs_copy(t.write("src.txt", "x"), via_link)), "Path is in the system-protected list: " + via_link);
  EXPECT_EQ(error_of(write_text_file_with_dirs(via_link + "/a.md", "x")),
            "Refusing to write into system path: " + via_link + "/a.md");
  EXPECT_EQ(error_of(write_text_file_with_dirs(via_dots, "x")), "Refusing to write into system path: " + via_dots);

  bool leaked = TempDir::exists("/etc/" + probe);
  std::error_code ec;
  std::filesystem::remove_all("/etc/" + probe, ec);
  EXPECT_FALSE(leaked);
}

TEST(ProtectedWrites, BootIsOnlyRefusedToTheGeneralTools) {
  TempDir t;
  // The text begins with "/boot/" but the path lands in the temp dir.
  const std::string path = "/boot/.." + t.at("answer.md");
  EXPECT_FALSE(is_refused_write_path(path));
  EXPECT_TRUE(is_refused_write_path("/etc/x"));
  EXPECT_TRUE(is_refused_write_path("/tmp/../usr/bin/x"));
  EXPECT_TRUE(value_of(write_text_file_with_dirs(path, "saved")).is_null());
  EXPECT_EQ(TempDir::read(t.at("answer.md")), "saved");
  EXPECT_EQ(error_of(fs_write_file(path, "x")), "Path is in the system-protected list: " + path);
}

struct ExtensionCase {
  const char* name;
  const char* refused_ext;  // nullptr when admitted
};

class TextExtensions : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(TextExtensions, OnlyTheAllowlistIsAdmitted) {
  TempDir t;
  std::string path = t.write(GetParam().name, "content");
  ResolvedPath r = resolve_allowed_text_path(path);
  if (GetParam().refused_ext) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, std::string("File extension '") + GetParam().refused_ext + "' is not in the allowlist");
    EXPECT_EQ(error_of(read_file_content(path)), r.error);
  } else {
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(value_of(read_file_content(path)), "content");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextExtensions,
    ::testing::Values(ExtensionCase{"notes.md", nullptr}, ExtensionCase{"Notes.MD", nullptr},
                      ExtensionCase{"data.JSON", nullptr}, ExtensionCase{"script.ps1", nullptr},
                      ExtensionCase{"page.html", nullptr}, ExtensionCase{"archive.tar.gz", "gz"},
                      ExtensionCase{"README", ""}, ExtensionCase{"Makefile", ""}, ExtensionCase{".bashrc", ""},
                      ExtensionCase{"trailing.", ""}, ExtensionCase{"tool.EXE", "exe"}, ExtensionCase{"page.htm", "htm"},
                      ExtensionCase{"bad.\xFF", ""}));

TEST(TextResolver, LinksAreResolvedBeforeTheExtensionIsTaken) {
  TempDir t;
  std::string target = t.write("real/notes.md", "linked");
  std::string binary = t.write("blob.bin", "x");
  t.link("no-extension", target);
  t.link("looks-like.txt", binary);
  ResolvedPath r = resolve_allowed_text_path(t.at("no-extension"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, target);
  EXPECT_EQ(value_of(read_file_content(t.at("no-extension"))), "linked");
  EXPECT_EQ(error_of(read_file_content(t.at("looks-like.txt"))), "File extension 'bin' is not in the allowlist");
  EXPECT_EQ(resolve_allowed_text_path(t.at("real/../real/./notes.md")).path, target);

  const std::string missing = t.at("missing.md");
  EXPECT_EQ(error_of(read_file_content(missing)), "Cannot resolve path " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace vhx
