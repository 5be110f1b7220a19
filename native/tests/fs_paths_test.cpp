// Path safety: the system-folder test (text, traversal and links) and the text-file resolver.
#include "fs_paths.hpp"
#include "fs.hpp"
#include "fs_fixture.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

namespace vhx {
namespace {

using fstest::error_of;
using fstest::TempDir;
using fstest::value_of;

// One path, taken as text, and whether the system-folder test must protect it.
struct PrefixCase {
  const char* path;
  bool is_protected;
};

class ProtectedText : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ProtectedText, MatchesTheSystemPrefixes) {
  EXPECT_EQ(is_protected_path(GetParam().path), GetParam().is_protected) << GetParam().path;
}

// The rows fix where a prefix has to end. "/usr/bin" and "c:\windows" match as bare beginnings, so
// "/usr/binaries" and "c:\windowsapps" are protected. "/etc" and "/boot" need a slash or the end
// of the text, so "/etcetera" is not. The Windows rows need drive C and backslashes. Both the text
// as sent and its folded form count: "/etc/../tmp/x" is protected by the first,
// "/tmp/../etc/shadow" by the second.
INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedText,
    ::testing::Values(PrefixCase{"C:\\WINDOWS\\win.ini", true}, PrefixCase{"c:\\windowsapps\\x", true},
                      PrefixCase{"c:\\Windows.old", true}, PrefixCase{"C:\\Program Files (x86)\\App\\a.exe", true},
                      PrefixCase{"c:\\programdata\\Microsoft\\x", true}, PrefixCase{"C:\\ProgramData\\Other\\x", false},
                      PrefixCase{"C:/Windows/win.ini", false}, PrefixCase{"D:\\Windows\\x", false},
                      PrefixCase{"\\\\?\\C:\\Windows\\x", false},
                      // a non-ASCII letter near the start takes the full Unicode lower-casing
                      PrefixCase{"C:\\WINDOWS\\\xC3\x84rger.txt", true}, PrefixCase{"/usr/binaries", true},
                      PrefixCase{"/USR/BIN/ls", true}, PrefixCase{"/etc/passwd", true}, PrefixCase{"/etc", true},
                      PrefixCase{"/etcetera", false}, PrefixCase{"/bootstrap/x", false}, PrefixCase{"/bin/sh", true},
                      PrefixCase{"/sbin/init", true}, PrefixCase{"/boot/vmlinuz", true},
                      PrefixCase{"/System/Library", true}, PrefixCase{"/usr/lib/x", false},
                      PrefixCase{"/home/user/etc/x", false}, PrefixCase{"", false},
                      // traversal is folded before the comparison
                      PrefixCase{"/tmp/../etc/shadow", true}, PrefixCase{"/tmp/./x/../../usr/bin/env", true},
                      PrefixCase{"/tmp/../etc/", true}, PrefixCase{"/tmp/../etc", true},
                      PrefixCase{"/etc/../tmp/x", true}, PrefixCase{"../../../../../../../../../../etc/passwd", true},
                      PrefixCase{"/tmp/../home/x", false}));

TEST(ProtectedLinks, ALinkIntoASystemFolderIsProtected) {
  TempDir t;
  t.dir("plain");
  t.link("etc-link", "/etc");
  t.link("usrbin-link", "/usr/bin");
  // Two links in a row, so following just one of them would end at a name inside the temp dir and
  // miss /usr/bin.
  t.link("chain", t.at("usrbin-link"));
  t.link("dangling", "/etc/vhx-test-does-not-exist");
  t.link("plain-link", t.at("plain"));
  // relative target: as many ".." as the temp dir is deep, then etc
  std::string up;
  // For a root of "/tmp/vhx-fs-abc" the two slashes give "../../", and the link's target becomes
  // "../../etc", counted from the folder the link is in.
  for (char c : t.root()) up += c == '/' ? "../" : "";
  t.link("rel-link", up + "etc");

  struct Case {
    std::string path;
    bool is_protected;
  };
  // The unprotected rows are the controls: an ordinary folder, a link to one, and the temp dir
  // itself must stay usable, or refusing everything would pass.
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
  // The process id keeps runs at the same time from meeting each other's probe in the shared
  // system folder.
  const std::string probe = "vhx-fs-test-probe-" + std::to_string(getpid());
  const std::string via_link = t.at("etc-link/" + probe);
  std::string up;
  // One "/.." for each slash in the root: "/tmp/vhx-fs-abc" becomes "/tmp/vhx-fs-abc/../../etc/"
  // plus the probe. No link is involved here, only traversal.
  for (char c : t.root()) up += c == '/' ? "/.." : "";
  const std::string via_dots = t.root() + up + "/etc/" + probe;

  EXPECT_EQ(error_of(fs_create_directory(via_link)), "Path is in the system-protected list: " + via_link);
  EXPECT_EQ(error_of(fs_write_file(via_dots, "x")), "Path is in the system-protected list: " + via_dots);
  // The source exists, so the refusal can only be about the destination.
  EXPECT_EQ(error_of(fs_copy(t.write("src.txt", "x"), via_link)), "Path is in the system-protected list: " + via_link);
  EXPECT_EQ(error_of(write_text_file_with_dirs(via_link + "/a.md", "x")),
            "Refusing to write into system path: " + via_link + "/a.md");
  EXPECT_EQ(error_of(write_text_file_with_dirs(via_dots, "x")), "Refusing to write into system path: " + via_dots);

  // The finding is stored before the clean-up and judged after it, so a failing run also tries to
  // remove what it left in the system folder. The error code keeps a denied removal from throwing.
  bool leaked = TempDir::exists("/etc/" + probe);
  std::error_code ec;
  std::filesystem::remove_all("/etc/" + probe, ec);
  EXPECT_FALSE(leaked);
}

// A folder that does not exist yet is created by the writers, and its ".." is then the folder
// above it, from where the system follows links again.
TEST(ProtectedLinks, AMissingFolderAndItsParentStepLeadBackThroughLinks) {
  TempDir t;
  t.link("etc-link", "/etc");
  t.link("root-link", "/");
  t.dir("real");
  struct Case {
    std::string path;
    bool is_protected;
  };
  // In the first row "new" is missing, its ".." leads back to the temp dir, and "etc-link" is
  // followed from there to /etc/cron.d/x. In "new/deeper/../etc-link/x" the step back only reaches
  // "new", where no such link exists, so the path stays in the temp dir.
  for (const Case& c : {
           Case{t.at("new/../etc-link/cron.d/x"), true},
           Case{t.at("new/../etc-link"), true},
           Case{t.at("new/deeper/../../etc-link/x"), true},
           Case{t.at("real/new/../../etc-link/x"), true},
           Case{t.at("new/../root-link/etc/x"), true},
           Case{t.at("new/../root-link/usr/bin/x"), true},
           Case{t.at("new/./../new/../root-link/sbin/x"), true},
           Case{t.at("new/deeper/../etc-link/x"), false},  // still below the missing "new"
           Case{t.at("new/../real/x"), false},
           Case{t.at("new/../root-link/tmp/x"), false},
       }) {
    EXPECT_EQ(is_protected_path(c.path), c.is_protected) << c.path;
    // Both tests must agree on these rows. They differ over /boot, which none of the rows reaches.
    EXPECT_EQ(is_refused_write_path(c.path), c.is_protected) << c.path;
  }
}

TEST(ProtectedLinks, WritersRefuseAMissingFoldersParentStepAndCreateNothing) {
  TempDir t;
  t.link("etc-link", "/etc");
  t.link("root-link", "/");
  const std::string probe = "vhx-fs-test-probe-" + std::to_string(getpid());
  const std::string via_link = t.at("new/../etc-link/" + probe + "/x");
  const std::string via_root = t.at("new/../root-link/etc/" + probe);
  const std::string with_dirs = t.at("new/../etc-link/" + probe + "/a.md");
  // checked first, so that a fault here cannot reach the system folder below
  ASSERT_TRUE(is_protected_path(via_link));
  ASSERT_TRUE(is_protected_path(via_root));
  ASSERT_TRUE(is_refused_write_path(with_dirs));

  EXPECT_EQ(error_of(fs_write_file(via_link, "x")), "Path is in the system-protected list: " + via_link);
  EXPECT_EQ(error_of(fs_create_directory(via_root)), "Path is in the system-protected list: " + via_root);
  EXPECT_EQ(error_of(write_text_file_with_dirs(with_dirs, "x")), "Refusing to write into system path: " + with_dirs);
  // The refusal comes before any parent is made, so even the harmless first folder of the path
  // must be absent.
  EXPECT_FALSE(TempDir::exists(t.at("new")));

  bool leaked = TempDir::exists("/etc/" + probe);
  std::error_code ec;
  std::filesystem::remove_all("/etc/" + probe, ec);
  EXPECT_FALSE(leaked);

  // the same detour that stays in the temp dir is written
  t.dir("real");
  // "sub" does not exist yet, so this also shows that fs_write_file makes missing parents along
  // such a detour.
  const std::string fine = t.at("new/../real/sub/x.md");
  EXPECT_TRUE(value_of(fs_write_file(fine, "a")).is_null());
  EXPECT_TRUE(value_of(write_text_file_with_dirs(t.at("other/../real/y.md"), "b")).is_null());
  EXPECT_EQ(TempDir::read(t.at("real/sub/x.md")), "a");
  EXPECT_EQ(TempDir::read(t.at("real/y.md")), "b");
}

// Each system folder, named itself rather than something in it, in every form that reaches it.
TEST(ProtectedFolders, TheFolderItselfIsProtectedInEveryForm) {
  TempDir t;
  for (const char* folder : {"/etc", "/bin", "/sbin", "/boot", "/system", "/usr/bin"}) {
    const std::string name = std::string(folder).substr(1);
    std::string link_name = name;
    // The slash in "usr/bin" is replaced so that the link lies directly in the temp dir, as
    // "usr-bin-link".
    std::replace(link_name.begin(), link_name.end(), '/', '-');
    t.link(link_name + "-link", folder);
    std::string upper = folder;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Six forms, each with and without a trailing slash, give twelve paths for each folder. For
    // "/etc" they are "/etc", "/ETC", "/tmp/../etc", "/tmp/./../etc", the link, and the link
    // behind a missing folder's parent step. A folder that does not exist on the machine is still
    // protected, so its link may dangle.
    for (const std::string& form : {std::string(folder), upper, "/tmp/.." + std::string(folder), "/tmp/./../" + name,
                                    t.at(link_name + "-link"), t.at("new/../" + link_name + "-link")}) {
      for (const std::string& path : {form, form + "/"}) {
        EXPECT_TRUE(is_protected_path(path)) << path;
        // /boot is left out because is_refused_write_path admits it, which the last line of this
        // test pins down.
        if (std::string_view(folder) != "/boot") EXPECT_TRUE(is_refused_write_path(path)) << path;
      }
    }
  }
  // a folder of the same name elsewhere is not a system folder
  EXPECT_FALSE(is_protected_path(t.dir("etc")));
  EXPECT_FALSE(is_protected_path(t.dir("boot") + "/"));
  EXPECT_FALSE(is_refused_write_path("/boot"));
}

// Only commands that change nothing when they are not refused are run against the real
// folders; the changing ones meet a folder that does not exist here or a source or target
// they cannot reach, and their positive controls run in the temp dir.
TEST(ProtectedFolders, CommandsRefuseTheFolderItself) {
  TempDir t;
  t.link("boot-link", "/boot");
  t.link("etc-link", "/etc");
  // The parent is missing, so a move that got past the check would still fail in the rename and
  // leave the system folder where it is.
  const std::string nowhere = t.at("missing-dir/x");
  for (const std::string& form :
       {std::string("/boot"), std::string("/tmp/../boot"), t.at("boot-link"), std::string("/etc"), t.at("etc-link")}) {
    // The trailing slash matters for links: with it the system resolves the link to its folder,
    // without it some calls act on the link itself. Both spellings must be refused, and each
    // refusal repeats its own spelling.
    for (const std::string& path : {form, form + "/"}) {
      SCOPED_TRACE(path);
      const std::string refusal = "Path is in the system-protected list: " + path;
      EXPECT_EQ(error_of(fs_list_directory(path, true, 1)), refusal);
      EXPECT_EQ(error_of(fs_get_info(path)), refusal);
      EXPECT_EQ(error_of(fs_search_files(path, "", 10)), refusal);
      EXPECT_EQ(error_of(fs_move(path, nowhere)), refusal);
      // The source does not exist, so the expected text also shows that the destination is checked
      // before a missing source is reported.
      EXPECT_EQ(error_of(fs_move(t.at("missing"), path)), refusal);
      EXPECT_EQ(error_of(fs_copy(t.at("missing"), path)), refusal);
    }
  }
  EXPECT_EQ(error_of(fs_create_directory("/etc")), "Path is in the system-protected list: /etc");
  EXPECT_EQ(error_of(write_text_file_with_dirs("/tmp/../etc", "x")), "Refusing to write into system path: /tmp/../etc");

  // The control: a folder merely called "etc" can be moved and listed, so the refusals above come
  // from the place and not from the name.
  std::string moved = t.dir("etc");
  EXPECT_TRUE(value_of(fs_move(moved, t.at("etc2"))).is_null());
  EXPECT_EQ(value_of(fs_list_directory(t.at("etc2"), false, 1)), Json::array());
}

TEST(ProtectedFolders, DeleteRefusesTheFolderItself) {
  // "/system" is protected and does not exist on this system, so a fault can remove nothing
  struct stat st;
  // lstat also notices a dangling link of that name, so the test runs only when nothing at all is
  // there.
  if (lstat("/system", &st) == 0) GTEST_SKIP() << "/system exists here";
  TempDir t;
  t.link("system-link", "/system");
  for (const std::string& form : {std::string("/system"), std::string("/System"), std::string("/tmp/../system"),
                                  t.at("system-link"), t.at("new/../system-link")}) {
    for (const std::string& path : {form, form + "/"}) {
      EXPECT_EQ(error_of(fs_delete_path(path)), "Path is in the system-protected list: " + path);
    }
  }
  // The refusal has to protect the link as well: deleting it would leave the system folder alone
  // but still change what was named.
  EXPECT_TRUE(TempDir::exists(t.at("system-link")));
  // a folder of that name elsewhere goes with its contents
  t.write("boot/vmlinuz", "x");
  EXPECT_TRUE(value_of(fs_delete_path(t.at("boot"))).is_null());
  EXPECT_FALSE(TempDir::exists(t.at("boot")));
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
  // The general tools also compare the text as sent, so the same path that was just written is
  // refused here for its first part.
  EXPECT_EQ(error_of(fs_write_file(path, "x")), "Path is in the system-protected list: " + path);
}

// --- paths the system cannot take -------------------------------------------------------------

// A path of PATH_MAX bytes or more reaches no file; every command answers it with the system's
// own error before it looks at the path's parts, the protection test included.
TEST(LongPaths, EveryCommandAnswersAtOnceWithTheSystemsError) {
  TempDir t;
  const std::string src = t.write("src.txt", "x");
  // Starts in a system folder on purpose: if the protection test ran first, the writers would
  // answer with its refusal and not with the length error. With a PATH_MAX of 4096, 5 bytes grow
  // in steps of 2 to 4097, and the name brings them to 4105. The .md ending rules out an answer
  // about the extension.
  std::string path = "/etc/";
  while (path.size() < PATH_MAX) path += "a/";
  path += "notes.md";
  // Taken from the C library rather than written out, so the comparison follows the wording of the
  // system the test runs on.
  const std::string too_long = std::strerror(ENAMETOOLONG);
  struct Case {
    const char* command;
    std::function<Outcome()> run;
    std::string error;  // empty: the answer below
    std::string value = {};
  };
  // Three commands do not fail: the info reports a path that does not exist, and both searches
  // find nothing. Copy and move appear twice, with the long path once on each side, and their
  // message names both paths either way.
  const std::vector<Case> cases = {
      {"fs_get_info", [&] { return fs_get_info(path); }, "",
       "{\"path\":\"" + path +
           "\",\"exists\":false,\"is_dir\":false,\"is_file\":false,\"size\":0,\"modified\":null,\"readonly\":false}"},
      {"fs_read_file", [&] { return fs_read_file(path); }, "Cannot stat " + path + ": " + too_long},
      {"fs_edit_block", [&] { return fs_edit_block(path, "a", "b"); }, "Failed to read " + path + ": " + too_long},
      {"fs_write_file", [&] { return fs_write_file(path, "x"); }, "Failed to write " + path + ": " + too_long},
      {"fs_append_file", [&] { return fs_append_file(path, "x"); }, "Failed to open " + path + ": " + too_long},
      {"fs_delete_path", [&] { return fs_delete_path(path); }, "Cannot stat " + path + ": " + too_long},
      {"fs_create_directory", [&] { return fs_create_directory(path); }, "Failed to create " + path + ": " + too_long},
      {"fs_copy src", [&] { return fs_copy(path, t.at("dst.txt")); },
       "Failed to copy " + path + " → " + t.at("dst.txt") + ": " + too_long},
      {"fs_copy dst", [&] { return fs_copy(src, path); }, "Failed to copy " + src + " → " + path + ": " + too_long},
      {"fs_move src", [&] { return fs_move(path, t.at("dst.txt")); },
       "Failed to move " + path + " → " + t.at("dst.txt") + ": " + too_long},
      {"fs_move dst", [&] { return fs_move(src, path); }, "Failed to move " + src + " → " + path + ": " + too_long},
      {"fs_list_directory", [&] { return fs_list_directory(path, true, 5); },
       "Cannot read directory " + path + ": " + too_long},
      {"fs_search_files", [&] { return fs_search_files(path, "", 200); }, "", "[]"},
      {"fs_search_content", [&] { return fs_search_content(path, "a", 100, std::nullopt); }, "", "[]"},
      {"read_file_content", [&] { return read_file_content(path); }, "Cannot resolve path " + path + ": " + too_long},
      {"read_file_bytes", [&] { return read_file_bytes(path); }, "Cannot resolve path " + path + ": " + too_long},
      {"read_text_file_for_chat", [&] { return read_text_file_for_chat(path); },
       "Cannot resolve path " + path + ": " + too_long},
      {"write_text_file", [&] { return write_text_file(path, "x"); }, "Failed to write " + path + ": " + too_long},
      {"write_binary_file", [&] { return write_binary_file(path, {1}); }, "Failed to write " + path + ": " + too_long},
      {"write_text_file_with_dirs", [&] { return write_text_file_with_dirs(path, "x"); },
       "Failed to write " + path + ": " + too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Outcome o = c.run();
    // An empty `error` marks a case that must succeed, and its whole JSON text is then compared,
    // field order included.
    if (c.error.empty()) EXPECT_EQ(outcome_json(o), c.value);
    else EXPECT_EQ(error_of(o), c.error);
  }
  // The source was handed to a copy and a move with an impossible destination, and must have
  // survived both.
  EXPECT_EQ(TempDir::read(src), "x");
}

TEST(LongPaths, TheLimitIsTheSystemsAndTheReadersFollowIt) {
  TempDir t;
  const std::string file = t.write("notes.md", "read");
  // the same file, written out to the last length the system takes and to one byte more
  auto padded = [&](size_t length) {
    // Each "./" adds two bytes without changing the file meant. The loop stops at the wanted
    // length or one byte short of it, and a doubled slash then fills the odd byte, which the
    // system reads as one.
    std::string p = t.root() + "/";
    while (p.size() + std::string("notes.md").size() + 2 <= length) p += "./";
    if (p.size() + std::string("notes.md").size() < length) p += "/";
    return p + "notes.md";
  };
  // PATH_MAX counts the closing NUL, so the longest usable path has PATH_MAX - 1 characters: 4095
  // where the limit is 4096.
  const std::string longest = padded(PATH_MAX - 1), over = padded(PATH_MAX);
  ASSERT_EQ(longest.size(), size_t(PATH_MAX - 1));
  ASSERT_EQ(over.size(), size_t(PATH_MAX));
  EXPECT_EQ(value_of(read_file_content(longest)), "read");
  EXPECT_EQ(value_of(fs_read_file(longest)), "read");
  // One byte more and the same existing file is out of reach, with each reader using its own
  // opening words for the error.
  EXPECT_EQ(error_of(read_file_content(over)), "Cannot resolve path " + over + ": " + std::strerror(ENAMETOOLONG));
  EXPECT_EQ(error_of(fs_read_file(over)), "Cannot stat " + over + ": " + std::strerror(ENAMETOOLONG));
}

struct ExtensionCase {
  const char* name;
  // The extension as the error quotes it, in lower case. An empty string is not the same as
  // nullptr: it means refused for having no usable extension.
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
    // The reader must pass the resolver's error on unchanged.
    EXPECT_EQ(error_of(read_file_content(path)), r.error);
  } else {
    EXPECT_TRUE(r.ok) << r.error;
    // The resolver answers the real path. It equals the one written because TempDir has already
    // resolved its root.
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(value_of(read_file_content(path)), "content");
  }
}

// Only the part after the last dot counts, so "archive.tar.gz" is refused as "gz". A leading dot
// starts a name and not an extension, a final dot leaves an empty one, and an ending that is not
// valid UTF-8 is reported as empty. Letter case is ignored, but "htm" is not taken for "html".
INSTANTIATE_TEST_SUITE_P(Table, TextExtensions,
                         ::testing::Values(ExtensionCase{"notes.md", nullptr}, ExtensionCase{"Notes.MD", nullptr},
                                           ExtensionCase{"data.JSON", nullptr}, ExtensionCase{"script.ps1", nullptr},
                                           ExtensionCase{"page.html", nullptr}, ExtensionCase{"archive.tar.gz", "gz"},
                                           ExtensionCase{"README", ""}, ExtensionCase{"Makefile", ""},
                                           ExtensionCase{".bashrc", ""}, ExtensionCase{"trailing.", ""},
                                           ExtensionCase{"tool.EXE", "exe"}, ExtensionCase{"page.htm", "htm"},
                                           ExtensionCase{"bad.\xFF", ""}));

TEST(TextResolver, LinksAreResolvedBeforeTheExtensionIsTaken) {
  TempDir t;
  std::string target = t.write("real/notes.md", "linked");
  std::string binary = t.write("blob.bin", "x");
  // The two links pull in opposite directions: one without an extension leads to an admitted file,
  // the other looks admitted but leads to a .bin file. Judging by the link's own name would get
  // both wrong.
  t.link("no-extension", target);
  t.link("looks-like.txt", binary);
  ResolvedPath r = resolve_allowed_text_path(t.at("no-extension"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, target);
  EXPECT_EQ(value_of(read_file_content(t.at("no-extension"))), "linked");
  EXPECT_EQ(error_of(read_file_content(t.at("looks-like.txt"))), "File extension 'bin' is not in the allowlist");
  // "." and ".." are gone from the answer too, so different spellings of one file give the same
  // path.
  EXPECT_EQ(resolve_allowed_text_path(t.at("real/../real/./notes.md")).path, target);

  // Resolving needs the file to exist, so a missing one fails there, although its extension would
  // be admitted.
  const std::string missing = t.at("missing.md");
  EXPECT_EQ(error_of(read_file_content(missing)), "Cannot resolve path " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace vhx
