// Argument decoding and command selection of the bridge's invoke handler.
#include "dispatch.hpp"

#include <gtest/gtest.h>

#include <future>

namespace vhx {
namespace {

// Invokes a command and waits for its one answer (tasks answer from another thread).
struct Answer {
  // When this is false the command was not taken, and outcome keeps its default value, which says
  // nothing.
  bool handled = false;
  Outcome outcome;
};

// The promise lives on this stack frame and respond refers to it, so the function must not return
// before an accepted command has answered. The bytes flag marks the call as one that carried a
// bytes payload instead of JSON arguments.
Answer invoke(const std::string& name, Json args, bool bytes = false) {
  Answer a;
  std::promise<Outcome> p;
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.bytes_payload = bytes;
  inv.window_label = "main";
  inv.emit = [](const std::string&, const Json&) {};
  inv.respond = [&p](const Outcome& o) { p.set_value(o); };
  auto f = p.get_future();
  a.handled = dispatch_command(std::move(inv));
  // A command that was not accepted sends no answer, so waiting for one would block forever.
  if (a.handled) a.outcome = f.get();
  return a;
}

TEST(CommandSelection, ExactNamesOnly) {
  // Near misses in letter case, length and trailing space, plus the empty name. None may fall
  // through to a similar command.
  for (const char* name : {"FS_READ_FILE", "fs_read", "fs_read_file ", "", "x", "read_text_file_for_chat_x",
                           "plugin:sql|load", "a_very_long_name_beyond_any_command"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(invoke(name, Json::object()).handled);
  }
  // These get no arguments, yet count as handled: the flag says that the name was recognized, not
  // that the call succeeded.
  for (const char* name : {"fs_copy", "write_text_file_with_dirs", "abort_chat_stream"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(invoke(name, Json::object()).handled);
  }
  EXPECT_TRUE(is_command_name("fs_move"));
  EXPECT_FALSE(is_command_name("Fs_move"));
}

struct DecodeCase {
  const char* command;
  const char* args;  // JSON
  bool bytes;
  const char* error;  // the exact text
};

// The table's cases run as Table/ArgumentDecoding, while the plain tests of the same name below
// form a suite of their own, which matters when filtering.
class ArgumentDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Only one error is reported even when several arguments are wrong. For fs_move with no arguments
// at all it names src, and dst is named once src is present.
TEST_P(ArgumentDecoding, AnswersTheFirstFailureExactly) {
  const auto& c = GetParam();
  Answer a = invoke(c.command, Json::parse(c.args), c.bytes);
  ASSERT_TRUE(a.handled);
  ASSERT_FALSE(a.outcome.ok);
  EXPECT_EQ(a.outcome.error, c.error);
}

// A wrong JSON type gives "invalid type", while a number of the right kind outside the range gives
// "invalid value". 4294967296 is one more than a u32 can hold, and 256 one more than a u8. Keys
// are case-sensitive, so "Path" leaves path missing. A bad list element is reported under the name
// of the whole argument.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentDecoding,
    ::testing::Values(
        DecodeCase{"fs_move", "{}", false,
                   "invalid args `src` for command `fs_move`: command fs_move missing required key src"},
        DecodeCase{"fs_move", R"({"src":"/a"})", false,
                   "invalid args `dst` for command `fs_move`: command fs_move missing required key dst"},
        DecodeCase{"fs_read_file", R"({"path":null})", false,
                   "invalid args `path` for command `fs_read_file`: invalid type: null, expected a string"},
        DecodeCase{"fs_read_file", R"({"path":7})", false,
                   "invalid args `path` for command `fs_read_file`: invalid type: integer `7`, expected a string"},
        DecodeCase{"fs_read_file", R"({"Path":"/x"})", false,
                   "invalid args `path` for command `fs_read_file`: command fs_read_file missing required key path"},
        DecodeCase{
            "fs_list_directory", R"({"path":"/tmp","maxDepth":-1})", false,
            "invalid args `maxDepth` for command `fs_list_directory`: invalid value: integer `-1`, expected u32"},
        DecodeCase{"fs_list_directory", R"({"path":"/tmp","maxDepth":2.5})", false,
                   "invalid args `maxDepth` for command `fs_list_directory`: invalid type: floating point `2.5`, "
                   "expected u32"},
        DecodeCase{"fs_list_directory", R"({"path":"/tmp","maxDepth":4294967296})", false,
                   "invalid args `maxDepth` for command `fs_list_directory`: invalid value: integer `4294967296`, "
                   "expected u32"},
        DecodeCase{"fs_list_directory", R"({"path":"/tmp","recursive":"yes"})", false,
                   "invalid args `recursive` for command `fs_list_directory`: invalid type: string \"yes\", expected a "
                   "boolean"},
        DecodeCase{
            "fs_search_content", R"({"root":"/","query":"q","extensions":["md",3]})", false,
            "invalid args `extensions` for command `fs_search_content`: invalid type: integer `3`, expected a string"},
        DecodeCase{"write_binary_file", R"({"path":"/tmp/x","contents":{"0":1,"1":2}})", false,
                   "invalid args `contents` for command `write_binary_file`: invalid type: map, expected a sequence"},
        DecodeCase{
            "write_binary_file", R"({"path":"/tmp/x","contents":[1,256]})", false,
            "invalid args `contents` for command `write_binary_file`: invalid value: integer `256`, expected u8"},
        DecodeCase{"write_binary_file", R"({"path":"/tmp/x","contents":null})", false,
                   "invalid args `contents` for command `write_binary_file`: invalid type: null, expected a sequence"},
        DecodeCase{"fs_read_file", "{}", true,
                   "invalid args `path` for command `fs_read_file`: command fs_read_file expected a value for key path "
                   "but the IPC call used a bytes payload"},
        DecodeCase{"http_request", "{}", false,
                   "invalid args `req` for command `http_request`: command http_request missing required key req"},
        DecodeCase{
            "fetch_public_url", R"({"url":false})", false,
            "invalid args `url` for command `fetch_public_url`: invalid type: boolean `false`, expected a string"}));

TEST(ArgumentDecoding, NullOptionalsTakeTheDefaultAndUnknownMembersAreIgnored) {
  // With a null maxDepth the call decodes and reaches the command: whatever it answers, it is not
  // an argument error.
  Answer a =
      invoke("fs_list_directory", Json::parse(R"({"path":"/nonexistent-dir-for-test","maxDepth":null,"extra":1})"));
  ASSERT_TRUE(a.handled);
  // The directory does not exist, so the command may well fail; only the kind of error matters
  // here.
  EXPECT_EQ(a.outcome.error.find("invalid args"), std::string::npos) << a.outcome.error;
}

// Parsed JSON stores non-negative integers as unsigned, so the table above does not reach the
// signed form of a valid number. The decoder has to judge by value: a signed 3 passes as u32, and
// a signed -1 is out of range for u8.
TEST(ArgumentDecoding, NumbersBuiltInProcessDecodeLikeParsedOnes) {
  // nlohmann stores integers assigned from signed C++ values as signed: 3 is still a valid u32
  Json args = {{"path", "/nonexistent-dir-for-test"}, {"maxDepth", int64_t(3)}};
  Answer a = invoke("fs_list_directory", args);
  EXPECT_EQ(a.outcome.error.find("invalid args"), std::string::npos) << a.outcome.error;
  Json bytes = {{"path", "/nonexistent-dir-for-test/x"}, {"contents", Json::array({int64_t(1), int64_t(-1)})}};
  EXPECT_EQ(invoke("write_binary_file", bytes).outcome.error,
            "invalid args `contents` for command `write_binary_file`: invalid value: integer `-1`, expected u8");
}

// No tray icon is created in this test, and the command must still succeed, so callers need not
// know whether one is shown.
TEST(TrayTooltip, WithoutATrayIconAnswersNull) {
  Answer a = invoke("update_tray_tooltip", Json::parse(R"({"text":"Vuro Zerore\nSavings: $1.00"})"));
  ASSERT_TRUE(a.handled);
  EXPECT_TRUE(a.outcome.ok) << a.outcome.error;
  EXPECT_EQ(outcome_json(a.outcome), "null");
}

// No stream is started beforehand, so this also shows that aborting with nothing to abort succeeds
// with null.
TEST(ArgumentDecoding, AbortIgnoresItsArguments) {
  Answer a = invoke("abort_chat_stream", Json::parse(R"({"anything":[1,2,3]})"));
  ASSERT_TRUE(a.handled);
  EXPECT_TRUE(a.outcome.ok);
  EXPECT_EQ(outcome_json(a.outcome), "null");
}

}  // namespace
}  // namespace vhx
