// The general file tools (records, edits, writes, removal, copies, moves) and the size limits
// of every reader and writer, on real temporary directories.
#include "fs.hpp"
#include "fs_fixture.hpp"

namespace vhx {
namespace {

using fstest::error_of;
using fstest::TempDir;
using fstest::value_of;

// --- FileInfo ------------------------------------------------------------------------------------

TEST(FileInfo, RecordsInKeyOrder) {
  TempDir t;
  std::string file = t.write("a.txt", "hello");
  t.set_mtime(file, 1700000000);
  // Comparing the serialized text, not the parsed object, also pins the order of the keys. The
  // size 5 is the byte count of "hello", and the time is "@" followed by the Unix seconds set
  // above.
  EXPECT_EQ(outcome_json(fs_get_info(file)),
            "{\"path\":\"" + file +
                "\",\"exists\":true,\"is_dir\":false,\"is_file\":true,\"size\":5,\"modified\":\"@1700000000\","
                "\"readonly\":false}");

  // A path that does not exist, here even without its parent folder, is a successful answer with
  // exists false, size 0 and a null time, not an error.
  const std::string missing = t.at("missing/x");
  EXPECT_EQ(
      outcome_json(fs_get_info(missing)),
      "{\"path\":\"" + missing +
          "\",\"exists\":false,\"is_dir\":false,\"is_file\":false,\"size\":0,\"modified\":null,\"readonly\":false}");
}

TEST(FileInfo, FollowsLinksAndReadsModeAndTime) {
  TempDir t;
  std::string dir = t.dir("d");
  std::string ro = t.write("ro.txt", "x");
  chmod(ro.c_str(), 0444);
  std::string old = t.write("old.txt", "x");
  // The time is still a valid one for the file system, but the record has no form for seconds
  // below zero: the check below expects null for it.
  t.set_mtime(old, -86400);  // a day before 1970
  t.link("dir-link", dir);
  t.link("dangling", t.at("nowhere"));

  Json d = value_of(fs_get_info(t.at("dir-link")));
  EXPECT_TRUE(d["exists"]);
  EXPECT_TRUE(d["is_dir"]);
  EXPECT_FALSE(d["is_file"]);
  EXPECT_EQ(d["path"], t.at("dir-link"));  // as sent, not resolved
  EXPECT_TRUE(value_of(fs_get_info(ro))["readonly"]);
  EXPECT_TRUE(value_of(fs_get_info(old))["modified"].is_null());
  // Links are followed, so one whose target is missing counts as not existing although the link
  // itself is there.
  EXPECT_FALSE(value_of(fs_get_info(t.at("dangling")))["exists"]);
  // A protected path is an error. It must not be answered with exists false, which would look the
  // same as a missing file.
  EXPECT_EQ(error_of(fs_get_info("/etc/hostname")), "Path is in the system-protected list: /etc/hostname");
}

// --- size limits ---------------------------------------------------------------------------------

struct ReadLimitCase {
  const char* command;
  Outcome (*run)(const std::string&);
  // Largest size in bytes that is still read; the test derives both of its files from it.
  uint64_t limit;
};

class ReadLimits : public ::testing::TestWithParam<ReadLimitCase> {};

// Runs once per reader in the table. The first file has exactly the allowed size and must come
// back whole, the second is one byte longer and must be refused with both numbers in the message.
TEST_P(ReadLimits, TheLimitItselfIsReadAndOneByteMoreIsRefused) {
  const auto& c = GetParam();
  TempDir t;
  // The closing "z" differs from the filler, so an answer that lost its last byte would show in
  // the ending as well as in the length.
  std::string at_limit = t.write("at-limit.log", std::string(c.limit - 1, 'a') + "z");
  Outcome o = c.run(at_limit);
  ASSERT_TRUE(o.ok) << o.error;
  const std::string& raw = outcome_json(o);
  if (std::string(c.command) == "read_file_bytes") {
    // For 20971520 bytes this is 20971519 × 3 + 3 + 2 = 62914562 characters.
    EXPECT_EQ(raw.size(), c.limit * 3 + 2);  // "97," per byte but the last, "122", and the brackets
    EXPECT_TRUE(raw.ends_with(",97,122]"));
  } else {
    // The answer is one JSON string. None of these letters needs escaping, so it is the content
    // plus two quotes.
    EXPECT_EQ(raw.size(), c.limit + 2);
    EXPECT_TRUE(raw.ends_with("az\""));
  }

  std::string over = t.sparse("over.log", c.limit + 1);
  EXPECT_EQ(error_of(c.run(over)),
            "File too large (" + std::to_string(c.limit + 1) + " bytes, limit " + std::to_string(c.limit) + ")");
}

// The last argument names each case after its command. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a new row needs a distinct command of that form.
INSTANTIATE_TEST_SUITE_P(Table, ReadLimits,
                         ::testing::Values(ReadLimitCase{"fs_read_file", fs_read_file, 20971520},
                                           ReadLimitCase{"read_file_bytes", read_file_bytes, 20971520},
                                           ReadLimitCase{"read_text_file_for_chat", read_text_file_for_chat, 5242880}),
                         [](const auto& info) { return std::string(info.param.command); });

// 6000000 lies between the chat limit of 5242880 and the 20971520 of the other readers in the
// table, so a limit shared by mistake would show here. The second size is the text plus its two
// quotes.
TEST(ReadLimits, ChatRefusesASixMillionByteLogThatTheContentReaderReads) {
  TempDir t;
  std::string log = t.write("big.log", std::string(6000000, 'x'));
  EXPECT_EQ(error_of(read_text_file_for_chat(log)), "File too large (6000000 bytes, limit 5242880)");
  Outcome o = read_file_content(log);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(outcome_json(o).size(), 6000002u);
}

TEST(ReadLimits, DevicesAreNotRead) {
  // A device reports no size and may never end: only regular files are read.
  EXPECT_EQ(error_of(fs_read_file("/dev/zero")), "Failed to read /dev/zero: not a regular file");
  // An edit has to read the file before it can look for the old text, so it meets the same
  // refusal.
  EXPECT_EQ(error_of(fs_edit_block("/dev/zero", "a", "b")), "Failed to read /dev/zero: not a regular file");
}

struct WriteLimitCase {
  const char* command;
  // The row's function must have exactly this signature; a writer that takes other types goes
  // through an adapter such as write_binary_text.
  Outcome (*run)(const std::string& path, const std::string& contents);
  const char* message;  // the refusal of 52,428,801 bytes
};

class WriteLimits : public ::testing::TestWithParam<WriteLimitCase> {};

// The target lies in a folder that does not exist yet. Its absence afterwards proves that the size
// is checked before any parent is made, also for the writers that create parents.
TEST_P(WriteLimits, OneByteOverTheLimitTouchesNothing) {
  const auto& c = GetParam();
  TempDir t;
  const std::string path = t.at("new-dir/out.txt");
  EXPECT_EQ(error_of(c.run(path, std::string(52428801, 'x'))), c.message);
  EXPECT_FALSE(TempDir::exists(t.at("new-dir")));
}

// Gives write_binary_file the text signature of the table by copying the characters into a byte
// vector of equal length, so the limit sees the same count.
Outcome write_binary_text(const std::string& path, const std::string& contents) {
  return write_binary_file(path, std::vector<uint8_t>(contents.begin(), contents.end()));
}

// The messages differ on purpose in the table: fs_write_file has its own wording without the
// limit, and the other three share one. Callers see these texts, so a change to either form has to
// be made here too.
INSTANTIATE_TEST_SUITE_P(Table, WriteLimits,
                         ::testing::Values(WriteLimitCase{"fs_write_file", fs_write_file,
                                                          "Content too large (52428801 bytes)"},
                                           WriteLimitCase{"write_text_file", write_text_file,
                                                          "File too large (52428801 bytes, limit 52428800)"},
                                           WriteLimitCase{"write_binary_file", write_binary_text,
                                                          "File too large (52428801 bytes, limit 52428800)"},
                                           WriteLimitCase{"write_text_file_with_dirs", write_text_file_with_dirs,
                                                          "File too large (52428801 bytes, limit 52428800)"}),
                         [](const auto& info) { return std::string(info.param.command); });

// The other side of the boundary: 52428800 bytes pass and 52428801 are refused, so the comparison
// must be "greater than" the limit. The size is read with stat, which saves loading the file
// again.
TEST(WriteLimits, TheLimitItselfIsWritten) {
  TempDir t;
  std::string path = t.at("exact.bin");
  EXPECT_TRUE(value_of(write_text_file(path, std::string(52428800, 'y'))).is_null());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 52428800);
}

// --- reading and editing -------------------------------------------------------------------------

TEST(ReadFile, TextComesBackExactlyAndBrokenTextIsAnError) {
  TempDir t;
  // The sample mixes quotes, a backslash, CRLF, a tab, a control character, a NUL and UTF-8
  // sequences of two, three and four bytes, which JSON has to escape or carry unchanged.
  static const char kText[] = "line \"one\"\r\n\ttab \\ back\x01\0nul \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // The explicit length keeps what follows the embedded NUL; a string built from the pointer alone
  // would end there. The 1 taken off is the terminator that the compiler adds.
  const std::string text(kText, sizeof kText - 1);
  std::string good = t.write("good.txt", text);
  EXPECT_EQ(value_of(fs_read_file(good)), text);

  // C3 opens a two-byte sequence, but 28 is a plain "(" and cannot continue it. One such pair
  // fails the whole read; the valid text around it is not answered.
  std::string bad = t.write("bad.txt", "ok \xC3\x28 broken");
  EXPECT_EQ(error_of(fs_read_file(bad)), "Failed to read " + bad + ": stream did not contain valid UTF-8");
  std::string missing = t.at("missing.txt");
  // A missing file fails when its size and type are looked up, hence "Cannot stat", while the
  // directory below gets past that and fails as a read.
  EXPECT_EQ(error_of(fs_read_file(missing)), "Cannot stat " + missing + ": No such file or directory");
  std::string dir = t.dir("d");
  EXPECT_EQ(error_of(fs_read_file(dir)), "Failed to read " + dir + ": Is a directory");
}

struct EditCase {
  const char* name;
  std::string before, old_text, new_text;
  std::string after;  // the file afterwards (unchanged when the edit fails)
  // Tested for null to choose between the two outcomes, so a row that expects success must leave
  // it nullptr and not an empty string.
  const char* error;  // with {} for the path; nullptr when the edit succeeds
};

class EditBlock : public ::testing::TestWithParam<EditCase> {};

// The content is compared in both outcomes, so a refused edit must also leave the file as it was.
TEST_P(EditBlock, ReplacesExactlyOneOccurrence) {
  const auto& c = GetParam();
  TempDir t;
  std::string path = t.write("f.txt", c.before);
  Outcome o = fs_edit_block(path, c.old_text, c.new_text);
  if (c.error) EXPECT_EQ(error_of(o), fmt(c.error, {path, path}));
  else EXPECT_TRUE(value_of(o).is_null());
  EXPECT_EQ(TempDir::read(path), c.after);
}

// Occurrences are counted from left to right without overlap: "aa" is found once in "aaa", which
// gives "Xa". An empty old text occurs before each character and at the end: the five characters
// of "héllo" give 6, where its six bytes would give 7. An empty file has just one such place, so
// that edit succeeds and fills it.
INSTANTIATE_TEST_SUITE_P(Table, EditBlock,
                         ::testing::Values(EditCase{"NonOverlapping", "aaa", "aa", "X", "Xa", nullptr},
                                           EditCase{"Middle", "one two three", "two", "2", "one 2 three", nullptr},
                                           EditCase{"EmptyIntoEmpty", "", "", "new", "new", nullptr},
                                           EditCase{"EmptyCountsCharacters", "h\xC3\xA9llo", "", "x", "h\xC3\xA9llo",
                                                    "old_text occurs 6 times in {} — make it more specific"},
                                           EditCase{"Twice", "abcabc", "abc", "z", "abcabc",
                                                    "old_text occurs 2 times in {} — make it more specific"},
                                           EditCase{"Missing", "abc", "zz", "y", "abc", "old_text not found in {}"},
                                           EditCase{"CaseMatters", "Hello", "hello", "y", "Hello",
                                                    "old_text not found in {}"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The wording for a missing file is "Failed to read" here, unlike the "Cannot stat" of
// fs_read_file.
TEST(EditBlock, UnreadableFilesFail) {
  TempDir t;
  std::string missing = t.at("nope.txt");
  EXPECT_EQ(error_of(fs_edit_block(missing, "a", "b")), "Failed to read " + missing + ": No such file or directory");
  // Neither FF nor FE can occur anywhere in UTF-8.
  std::string bad = t.write("bad.txt", "\xFF\xFE");
  EXPECT_EQ(error_of(fs_edit_block(bad, "a", "b")), "Failed to read " + bad + ": stream did not contain valid UTF-8");
}

// --- writing -------------------------------------------------------------------------------------

TEST(WriteFile, CreatesMissingParentsAndTruncates) {
  TempDir t;
  std::string path = t.at("a/b/c/out.txt");
  EXPECT_TRUE(value_of(fs_write_file(path, "first version")).is_null());
  // The second text is shorter than the first, so anything left over from the old content would
  // show at the end.
  EXPECT_TRUE(value_of(fs_write_file(path, "second")).is_null());
  EXPECT_EQ(TempDir::read(path), "second");

  std::string file = t.write("plain.txt", "x");
  // Two different steps fail. For "/sub/out.txt" the parent "sub" would have to be made inside a
  // plain file. For "/out.txt" the parent path already exists, as a file, so the failure comes
  // from the write itself.
  EXPECT_EQ(error_of(fs_write_file(file + "/sub/out.txt", "x")), "Failed to create parent dir: Not a directory");
  EXPECT_EQ(error_of(fs_write_file(file + "/out.txt", "x")), "Failed to write " + file + "/out.txt: Not a directory");
}

TEST(AppendFile, CreatesThenAppends) {
  TempDir t;
  std::string path = t.at("log.txt");
  EXPECT_TRUE(value_of(fs_append_file(path, "one\n")).is_null());
  EXPECT_TRUE(value_of(fs_append_file(path, "two\n")).is_null());
  EXPECT_EQ(TempDir::read(path), "one\ntwo\n");
  // Appending makes a missing file but not a missing folder, unlike fs_write_file.
  std::string nowhere = t.at("missing-dir/log.txt");
  EXPECT_EQ(error_of(fs_append_file(nowhere, "x")), "Failed to open " + nowhere + ": No such file or directory");
}

// --- removal and directories ---------------------------------------------------------------------

TEST(DeletePath, RemovesFilesAndTreesAndLinksAsLinks) {
  TempDir t;
  std::string file = t.write("f.txt", "x");
  t.write("tree/a/b/c.txt", "x");
  // This file can be reached through both links below, one removed directly and one inside the
  // removed tree. It survives only if the links are unlinked without being followed.
  std::string keep = t.write("kept/inner/precious.txt", "keep me");
  std::string dir_link = t.link("dir-link", t.at("kept"));
  t.link("tree/a/inner-link", t.at("kept"));  // a link inside a removed tree

  EXPECT_TRUE(value_of(fs_delete_path(file)).is_null());
  EXPECT_FALSE(TempDir::exists(file));
  EXPECT_TRUE(value_of(fs_delete_path(t.at("tree"))).is_null());
  EXPECT_FALSE(TempDir::exists(t.at("tree")));
  EXPECT_TRUE(value_of(fs_delete_path(dir_link)).is_null());
  EXPECT_FALSE(TempDir::exists(dir_link));
  EXPECT_EQ(TempDir::read(keep), "keep me");

  // Removing something that is not there is an error, so a second removal of the same path does
  // not succeed quietly.
  std::string missing = t.at("missing");
  EXPECT_EQ(error_of(fs_delete_path(missing)), "Cannot stat " + missing + ": No such file or directory");
}

TEST(CreateDirectory, CreatesAncestorsAndAcceptsAnExistingDirectory) {
  TempDir t;
  std::string deep = t.at("x/y/z");
  EXPECT_TRUE(value_of(fs_create_directory(deep)).is_null());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  // A directory that is already there counts as success, so callers may repeat the call. A plain
  // file of that name does not.
  EXPECT_TRUE(value_of(fs_create_directory(deep)).is_null());
  std::string file = t.write("file", "x");
  EXPECT_EQ(error_of(fs_create_directory(file)), "Failed to create " + file + ": File exists");
}

// --- copies and moves ----------------------------------------------------------------------------

TEST(Copy, AnswersTheBytesCopiedAndReplacesTheDestination) {
  TempDir t;
  std::string content(300000, 'c');
  std::string src = t.write("src.sh", content);
  std::string dst = t.write("dst.sh", std::string(400000, 'o'));  // longer: must be truncated
  EXPECT_EQ(value_of(fs_copy(src, dst)), 300000);
  EXPECT_EQ(TempDir::read(dst), content);
  // An empty source is a valid copy that answers 0.
  EXPECT_EQ(value_of(fs_copy(t.write("empty", ""), t.at("empty-copy"))), 0);
}

TEST(Copy, FailuresNameBothPathsAndLoseNothing) {
  TempDir t;
  std::string src = t.write("a.txt", "precious");
  std::string missing = t.at("missing");
  EXPECT_EQ(error_of(fs_copy(missing, t.at("b"))),
            "Failed to copy " + missing + " → " + t.at("b") + ": No such file or directory");
  // Onto itself, also through a link: refused instead of truncating the source.
  std::string alias = t.link("alias.txt", src);
  // The two paths differ as text, so comparing strings would not catch this; the files behind them
  // have to be compared. Opening the destination for truncation first would empty the source.
  EXPECT_EQ(error_of(fs_copy(src, alias)),
            "Failed to copy " + src + " → " + alias + ": source and destination are the same file");
  EXPECT_EQ(TempDir::read(src), "precious");
  std::string dir = t.dir("d");
  EXPECT_EQ(error_of(fs_copy(dir, t.at("c"))),
            "Failed to copy " + dir + " → " + t.at("c") + ": the source path is not a regular file");
  // The protected list also covers the source, although a copy only reads it.
  EXPECT_EQ(error_of(fs_copy("/etc/hostname", t.at("c"))), "Path is in the system-protected list: /etc/hostname");
}

TEST(Move, RenamesAndReplacesAnExistingFile) {
  TempDir t;
  std::string src = t.write("a.txt", "moved");
  std::string dst = t.write("b.txt", "replaced");
  EXPECT_TRUE(value_of(fs_move(src, dst)).is_null());
  EXPECT_FALSE(TempDir::exists(src));
  EXPECT_EQ(TempDir::read(dst), "moved");
  // The source is gone after the first move. Repeating it must fail without harming the
  // destination, which still has to exist at the end of the test.
  EXPECT_EQ(error_of(fs_move(src, dst)), "Failed to move " + src + " → " + dst + ": No such file or directory");
  EXPECT_EQ(error_of(fs_move(dst, "/usr/bin/vhx-x")), "Path is in the system-protected list: /usr/bin/vhx-x");
  EXPECT_TRUE(TempDir::exists(dst));
}

// --- paths with a NUL byte --------------------------------------------------------------------

TEST(NulInPath, NamesNoFileInsteadOfTheTextBeforeIt) {
  TempDir t;
  std::string kept = t.write("kept.txt", "kept");
  const std::string nul(1, '\0');
  // A C call reads a path up to the first NUL, so this one would be taken for kept.txt itself.
  // Each tool must treat the whole string as a name that no file can have.
  const std::string cut = kept + nul + "/ignored";
  EXPECT_FALSE(value_of(fs_get_info(cut))["exists"]);
  EXPECT_EQ(error_of(fs_delete_path(cut)), "Cannot stat " + cut + ": No such file or directory");
  EXPECT_FALSE(fs_write_file(cut, "overwritten").ok);
  EXPECT_FALSE(write_text_file(cut, "overwritten").ok);
  EXPECT_FALSE(fs_append_file(cut, "more").ok);
  // Also creates other.txt, which the copy further down reads and the entry count includes.
  EXPECT_FALSE(fs_copy(t.write("other.txt", "other"), cut).ok);
  // the NUL inside the file's own name: neither the name before it nor a file beside it is made
  const std::string tail = kept + nul + ".bak";
  EXPECT_FALSE(fs_write_file(tail, "overwritten").ok);
  EXPECT_FALSE(write_text_file(tail, "overwritten").ok);
  EXPECT_FALSE(fs_append_file(tail, "more").ok);
  EXPECT_FALSE(fs_copy(t.at("other.txt"), tail).ok);
  EXPECT_FALSE(fs_edit_block(tail, "kept", "edited").ok);
  EXPECT_EQ(TempDir::read(kept), "kept");
  // Exactly two entries show that no file with a shortened name and no temporary file was left.
  // The count has to come before notes.md is written below.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.root()), {}), 2);  // kept.txt, other.txt
  EXPECT_FALSE(fs_create_directory(t.at("made") + nul + "x").ok);
  EXPECT_FALSE(TempDir::exists(t.at("made")));
  // The text ends in ".exe" while the part before the NUL names a readable notes.md; that file
  // must not be answered.
  EXPECT_FALSE(read_file_content(t.write("notes.md", "x") + nul + ".exe").ok);
}

}  // namespace
}  // namespace vhx
