// The shell's path facility answers the user's folders, with a relative path joined below them.
#include "shell_paths.hpp"

#include <gtest/gtest.h>

#include <glib.h>

namespace vhx {
namespace {

// Checks that folder numbers resolve to the user's directories, through the plain function and
// through the command that reads JSON arguments. Both answer an Outcome, which value_of turns into
// its JSON value, or into null after recording a failure, so that a failed call cannot match an
// expected path.
Json value_of(const Outcome& o) {
  EXPECT_TRUE(o.ok) << o.error;
  return o.ok ? Json::parse(outcome_json(o)) : Json();
}

TEST(ShellPaths, HomeComesFromTheEnvironmentAndTakesAPathBelowIt) {
  const std::string home = g_get_home_dir();
  ASSERT_FALSE(home.empty());
  // No path and an empty path both answer the bare folder, with no slash added at its end.
  EXPECT_EQ(value_of(resolve_base_directory(21, std::nullopt)), home);
  EXPECT_EQ(value_of(resolve_base_directory(21, std::string())), home);
  EXPECT_EQ(value_of(resolve_base_directory(21, std::string("ut/a.md"))), home + "/ut/a.md");
  EXPECT_EQ(value_of(resolve_base_directory(12, std::nullopt)), std::string(g_get_tmp_dir()));
}

TEST(ShellPaths, TheCommandReadsItsArgumentsAndRefusesUnknownFolders) {
  EXPECT_EQ(value_of(path_resolve_directory(Json{{"directory", 21}, {"path", "x"}}, false)),
            std::string(g_get_home_dir()) + "/x");
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json{{"directory", 999}}, "unknown path"},
      {Json::object(),
       "invalid args `directory` for command `resolve_directory`: command resolve_directory missing "
       "required key directory"},
  };
  // A number that names no folder and a missing key fail with different texts, and the page sees
  // both, so they are compared whole.
  for (const auto& c : cases) {
    Outcome o = path_resolve_directory(c.args, false);
    EXPECT_FALSE(o.ok) << c.args.dump();
    EXPECT_EQ(o.error, c.error) << c.args.dump();
  }
  Outcome wrong = path_resolve_directory(Json{{"directory", "home"}}, false);
  EXPECT_FALSE(wrong.ok);
  EXPECT_TRUE(wrong.error.starts_with("invalid args `directory` for command `resolve_directory`")) << wrong.error;
}

}  // namespace
}  // namespace vhx
