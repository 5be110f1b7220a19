// Directory listing and the two searches: records, order, depth, caps and skipped entries.
#include "fs.hpp"
#include "fs_fixture.hpp"

#include <algorithm>
#include <set>

namespace vhx {
namespace {

using fstest::error_of;
using fstest::TempDir;
using fstest::value_of;

// A set drops order and repeats, so tests that use it check only which names were answered. The
// names carry no folder, so a test tree needs different names on its levels.
std::set<std::string> names_of(const Json& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(e["name"].get<std::string>());
  return out;
}

// The same for a list of plain strings, the form in which fs_search_files answers its paths.
std::set<std::string> texts_of(const Json& list) {
  std::set<std::string> out;
  for (const auto& e : list) out.insert(e.get<std::string>());
  return out;
}

// --- listing -------------------------------------------------------------------------------------

TEST(ListDirectory, EntriesInKeyOrderFromTheListing) {
  TempDir t;
  std::string file = t.write("only.txt", "12345");
  // A fixed time lets the whole answer be compared as text, which also pins the order of the keys.
  t.set_mtime(file, 1600000000);
  EXPECT_EQ(
      outcome_json(fs_list_directory(t.root(), false, 1)),
      "[{\"name\":\"only.txt\",\"path\":\"" + file + "\",\"is_dir\":false,\"size\":5,\"modified\":\"@1600000000\"}]");
  // the path is joined to the directory as it was sent
  Json e = value_of(fs_list_directory(t.root() + "/", false, 1));
  EXPECT_EQ(e[0]["path"], file);
}

// Depth counts the levels entered below the root. With recursion, 0 gives just the root's own
// entries, and 1 also opens "a", which adds one.txt and "b" but nothing from inside "b".
TEST(ListDirectory, DepthAndRecursion) {
  TempDir t;
  t.write("top.txt", "x");
  t.write("a/one.txt", "x");
  t.write("a/b/two.txt", "x");
  t.write("a/b/c/three.txt", "x");
  struct Case {
    bool recursive;
    uint32_t depth;
    std::set<std::string> names;
  };
  for (const Case& c : {
           Case{false, 1, {"top.txt", "a"}},
           Case{false, 5, {"top.txt", "a"}},  // depth means nothing without recursion
           Case{true, 0, {"top.txt", "a"}},
           Case{true, 1, {"top.txt", "a", "one.txt", "b"}},
           Case{true, 2, {"top.txt", "a", "one.txt", "b", "two.txt", "c"}},
           Case{true, 5, {"top.txt", "a", "one.txt", "b", "two.txt", "c", "three.txt"}},
       }) {
    SCOPED_TRACE(testing::Message() << "recursive " << c.recursive << " depth " << c.depth);
    EXPECT_EQ(names_of(value_of(fs_list_directory(t.root(), c.recursive, c.depth))), c.names);
  }
}

// The listing describes the link itself, whereas fs_get_info follows it. Since it is no directory
// here, recursion does not enter it, and the file inside is answered once, under its real folder.
TEST(ListDirectory, ALinkToADirectoryIsNotADirectory) {
  TempDir t;
  t.write("real/inside.txt", "x");
  t.link("link", t.at("real"));
  Json entries = value_of(fs_list_directory(t.root(), true, 5));
  std::set<std::string> paths;
  for (const auto& e : entries) {
    paths.insert(e["path"].get<std::string>());
    if (e["name"] == "link") EXPECT_FALSE(e["is_dir"]);
    if (e["name"] == "real") EXPECT_TRUE(e["is_dir"]);
  }
  EXPECT_TRUE(paths.count(t.at("real/inside.txt")));
  EXPECT_FALSE(paths.count(t.at("link/inside.txt")));
}

// The tree holds 6 folders and 5400 files, 5406 entries in all, so the cap has to cut the walk
// short.
TEST(ListDirectory, StopsAtFiveThousandEntriesInPreOrder) {
  TempDir t;
  for (int d = 0; d < 6; ++d) {
    std::string dir = t.dir("d" + std::to_string(d));
    for (int f = 0; f < 900; ++f) {
      int fd = open((dir + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644);
      close(fd);
    }
  }
  Json entries = value_of(fs_list_directory(t.root(), true, 5));
  ASSERT_EQ(entries.size(), 5000u);
  // Every entry's directory was answered before it.
  std::set<std::string> seen{t.root()};
  for (const auto& e : entries) {
    std::string path = e["path"];
    EXPECT_TRUE(seen.count(path.substr(0, path.rfind('/')))) << path;
    seen.insert(path);
  }
}

// Uses the real /usr, which may be listed itself while /usr/bin is protected. Recursion has to
// check each folder before opening it, not just the path it was given.
TEST(ListDirectory, ASystemSubfolderIsListedButNotEntered) {
  Json entries = value_of(fs_list_directory("/usr", true, 1));
  bool listed = false;
  for (const auto& e : entries) {
    std::string path = e["path"];
    EXPECT_FALSE(path.starts_with("/usr/bin/")) << path;
    listed |= path == "/usr/bin";
  }
  // What /usr holds differs between machines. If the answer is full, the cap may have been reached
  // before /usr/bin, so its presence is required only in a shorter list.
  if (entries.size() < 5000) EXPECT_TRUE(listed);
}

TEST(ListDirectory, FailuresAndRefusals) {
  TempDir t;
  std::string missing = t.at("missing");
  EXPECT_EQ(error_of(fs_list_directory(missing, false, 1)),
            "Cannot read directory " + missing + ": No such file or directory");
  std::string file = t.write("f.txt", "x");
  EXPECT_EQ(error_of(fs_list_directory(file, false, 1)), "Cannot read directory " + file + ": Not a directory");
  // The trailing slash must not hide a protected folder, and the message repeats the path as it
  // was sent.
  EXPECT_EQ(error_of(fs_list_directory("/etc/", false, 1)), "Path is in the system-protected list: /etc/");
}

TEST(ListDirectory, NamesThatAreNotUnicodeAreReplaced) {
  TempDir t;
  // FF is legal in a Linux file name but not in UTF-8, and JSON text has to be valid Unicode. The
  // byte comes back as U+FFFD, written EF BF BD. The answered path is therefore for display: it
  // does not name the file on disk.
  t.write("bad\xFFname.txt", "x");
  Json entries = value_of(fs_list_directory(t.root(), false, 1));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["name"], "bad\xEF\xBF\xBDname.txt");
  EXPECT_EQ(entries[0]["path"], t.at("bad\xEF\xBF\xBDname.txt"));
}

// --- file-name search ----------------------------------------------------------------------------

TEST(SearchFiles, NamesMatchWithoutCaseAndDirectoriesCount) {
  TempDir t;
  t.write("Report-2024.PDF", "x");
  t.write("sub/report-notes.md", "x");
  t.write("sub/other.txt", "x");
  t.dir("reports");
  // C3 85 becomes C3 A5, which lower-casing of ASCII letters alone would leave unchanged, so the
  // second search would find nothing.
  t.write("\xC3\x85rsRAPPORT.txt", "x");  // "Å" lower-cases too
  EXPECT_EQ(texts_of(value_of(fs_search_files(t.root(), "REPORT", 200))),
            (std::set<std::string>{t.at("Report-2024.PDF"), t.at("sub/report-notes.md"), t.at("reports")}));
  EXPECT_EQ(texts_of(value_of(fs_search_files(t.root(), "\xC3\xA5rsrapport", 200))),
            (std::set<std::string>{t.at("\xC3\x85rsRAPPORT.txt")}));
  // An empty query matches each name: four files and the two folders "sub" and "reports".
  EXPECT_EQ(value_of(fs_search_files(t.root(), "", 200)).size(), 6u);  // everything, "sub" included
}

// A missing root gives an empty list here, while fs_list_directory reports an error for it. A
// protected root is still refused.
TEST(SearchFiles, CapsAndMissingRoots) {
  TempDir t;
  for (int i = 0; i < 10; ++i) t.write("hit" + std::to_string(i), "x");
  EXPECT_EQ(value_of(fs_search_files(t.root(), "hit", 3)).size(), 3u);
  EXPECT_EQ(value_of(fs_search_files(t.root(), "hit", 0)), Json::array());
  EXPECT_EQ(value_of(fs_search_files(t.at("missing"), "hit", 10)), Json::array());
  EXPECT_EQ(error_of(fs_search_files("/usr/bin", "x", 10)), "Path is in the system-protected list: /usr/bin");
}

// Nine nested levels, each holding "hit<level>"; the searches read levels 0 to 6.
std::string nested_tree(const TempDir& t, const std::string& content) {
  // The folder for the next level, relative to the root: "" for level 0, "d0/" for level 1,
  // "d0/d1/" for level 2. Only the file names contain "hit", so the folders add no results to a
  // search for it.
  std::string rel;
  for (int level = 0; level < 9; ++level) {
    t.write(rel + "hit" + std::to_string(level) + ".txt", content);
    rel += "d" + std::to_string(level) + "/";
  }
  return t.root();
}

// The last one found, hit6.txt, lies six folders below the root; hit7.txt and hit8.txt exist but
// are out of reach.
TEST(SearchFiles, ReadsSevenLevels) {
  TempDir t;
  nested_tree(t, "x");
  std::set<std::string> names;
  for (const auto& p : value_of(fs_search_files(t.root(), "hit", 200))) {
    std::string s = p;
    names.insert(s.substr(s.rfind('/') + 1));
  }
  EXPECT_EQ(names, (std::set<std::string>{"hit0.txt", "hit1.txt", "hit2.txt", "hit3.txt", "hit4.txt", "hit5.txt",
                                          "hit6.txt"}));
}

// The link's own name matches, so it is a result, but needle-inside.txt appears only under
// "target". The link to /usr/bin matches by name as well and is still left out because of where it
// leads.
TEST(SearchFiles, LinksAreResultsButNotEnteredAndLinksIntoSystemFoldersAreSkipped) {
  TempDir t;
  t.write("target/needle-inside.txt", "x");
  t.link("needle-link", t.at("target"));
  t.link("needle-sys", "/usr/bin");
  EXPECT_EQ(texts_of(value_of(fs_search_files(t.root(), "needle", 200))),
            (std::set<std::string>{t.at("needle-link"), t.at("target/needle-inside.txt")}));
}

// --- content search ------------------------------------------------------------------------------

TEST(SearchContent, MatchesLinesWithoutCaseAndKeepsThemAsWritten) {
  TempDir t;
  std::string notes = t.write("notes.md", "  Hello World\r\nsecond line\nHELLO again\n\nlast hello\r");
  EXPECT_EQ(outcome_json(fs_search_content(t.root(), "hello", 100, std::nullopt)),
            "[{\"path\":\"" + notes + "\",\"line\":1,\"content\":\"  Hello World\"}," + "{\"path\":\"" + notes +
                "\",\"line\":3,\"content\":\"HELLO again\"}," + "{\"path\":\"" + notes +
                "\",\"line\":5,\"content\":\"last hello\\r\"}]");

  t.write("nordic.txt", "\xC3\x85re og \xC3\xA6re\n");
  // The query mixes cases, "åRE", and still finds "Åre"; the answered line keeps its own spelling.
  Json m = value_of(fs_search_content(t.root(), "\xC3\xA5RE", 100, std::vector<std::string>{"txt"}));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["content"], "\xC3\x85re og \xC3\xA6re");
}

// The line has 501 characters in 1001 bytes. The cut counts characters: "x" and 299 times "é" are
// 300 characters in 599 bytes. A cut after 300 bytes would split an "é".
TEST(SearchContent, LongLinesKeepThreeHundredCharacters) {
  TempDir t;
  std::string line;
  for (int i = 0; i < 500; ++i) line += "\xC3\xA9";  // two bytes each
  t.write("long.txt", "x" + line + "\n");
  Json m = value_of(fs_search_content(t.root(), "x", 100, std::nullopt));
  ASSERT_EQ(m.size(), 1u);
  std::string expected = "x";
  for (int i = 0; i < 299; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(m[0]["content"], expected);
}

TEST(SearchContent, ExtensionFilter) {
  TempDir t;
  t.write("notes.md", "needle\n");
  t.write("code.rs", "needle\n");
  t.write("README", "needle\n");
  struct Case {
    std::optional<std::vector<std::string>> extensions;
    std::set<std::string> files;
  };
  // Extensions are given without the dot and compared without case, so ".md" finds nothing. An
  // empty string stands for files without an extension, here README. No filter at all searches
  // each file, but an empty list allows none.
  for (const Case& c : {
           Case{std::nullopt, {"notes.md", "code.rs", "README"}},
           Case{std::vector<std::string>{"MD"}, {"notes.md"}},
           Case{std::vector<std::string>{".md"}, {}},
           Case{std::vector<std::string>{"rs", "md"}, {"notes.md", "code.rs"}},
           Case{std::vector<std::string>{""}, {"README"}},
           Case{std::vector<std::string>{}, {}},
       }) {
    std::set<std::string> files;
    for (const auto& m : value_of(fs_search_content(t.root(), "needle", 100, c.extensions))) {
      std::string p = m["path"];
      files.insert(p.substr(p.rfind('/') + 1));
    }
    EXPECT_EQ(files, c.files);
  }
}

// Each file holds the word, so a missing one was skipped and not just unmatched. The limit of
// 5242880 bytes is still searched and one byte more is not. In broken.txt the match comes before
// the bad byte, yet the whole file is dropped. The linked text is found once, under its real path.
TEST(SearchContent, SkipsLargeBrokenAndLinkedFiles) {
  TempDir t;
  t.sparse("at-limit.txt", 5242880, "needle\n");
  t.sparse("over-limit.txt", 5242881, "needle\n");
  t.write("broken.txt", "needle \xFF\n");
  std::string elsewhere = t.write("outside/target.txt", "needle\n");
  t.link("root/linked.txt", elsewhere);
  t.write("root/plain.txt", "needle\n");
  std::set<std::string> files;
  for (const auto& m : value_of(fs_search_content(t.root(), "needle", 100, std::nullopt))) files.insert(m["path"]);
  EXPECT_EQ(files, (std::set<std::string>{t.at("at-limit.txt"), t.at("outside/target.txt"), t.at("root/plain.txt")}));
}

TEST(SearchContent, CapsDepthAndMissingRoots) {
  TempDir t;
  t.write("many.txt", "hit\nhit\nhit\nhit\nhit\n");
  EXPECT_EQ(value_of(fs_search_content(t.root(), "hit", 3, std::nullopt)).size(), 3u);
  EXPECT_EQ(value_of(fs_search_content(t.root(), "hit", 0, std::nullopt)), Json::array());
  // The newline at the end of the file does not begin a sixth line.
  EXPECT_EQ(value_of(fs_search_content(t.root(), "", 100, std::nullopt)).size(), 5u);  // every line
  EXPECT_EQ(value_of(fs_search_content(t.at("missing"), "hit", 10, std::nullopt)), Json::array());

  // A second directory keeps the hits of many.txt out of the count. Each of the levels 0 to 6 adds
  // one line, which makes 7.
  TempDir deep;
  nested_tree(deep, "hit\n");
  EXPECT_EQ(value_of(fs_search_content(deep.root(), "hit", 100, std::nullopt)).size(), 7u);
  // Windows system folders are refused on this platform too, before the path is looked up;
  // otherwise it would be a missing root with an empty list.
  EXPECT_EQ(error_of(fs_search_content("C:\\Windows", "x", 10, std::nullopt)),
            "Path is in the system-protected list: C:\\Windows");
}

}  // namespace
}  // namespace vhx
