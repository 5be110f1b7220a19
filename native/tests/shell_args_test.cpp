// The shell's own commands read their arguments with the same rules and texts as the program's
// commands, and the bridge refuses messages it cannot read, however they are built.
#include "shell_args.hpp"
#include "bridge_message.hpp"

#include <gtest/gtest.h>

namespace vhx {
namespace {

// Reads the arguments of one shell command ("dialog|open") with the reader its family uses.
std::optional<std::string> read_args(const std::string& command, const Json& args, bool bytes) {
  // "dialog|open" splits into "dialog" and "open". The bar has to be there: without it find gives
  // npos, npos + 1 wraps to 0, and both parts become the whole string.
  const std::string facility = command.substr(0, command.find('|'));
  const std::string cmd = command.substr(command.find('|') + 1);
  // Open and save share one reader, so they must be picked out before the general dialog branch
  // below, which takes message, ask and confirm.
  if (facility == "dialog" && (cmd == "open" || cmd == "save")) {
    FileDialogArgs out;
    return read_file_dialog_args(cmd, args, bytes, out);
  }
  if (facility == "dialog") {
    MessageDialogArgs out;
    return read_message_dialog_args(cmd, args, bytes, out);
  }
  if (facility == "event") {
    EventArgs out;
    return read_event_args(cmd, args, bytes, out);
  }
  // Whatever facility is left lands here, so a misspelt one in the table is read as a window
  // command and is not reported as unknown.
  WindowArgs out;
  return read_window_args(cmd, args, bytes, out);
}

// One row of the table. The pointers refer to string literals, which live as long as the program,
// so rows can be copied freely. The bytes flag comes last with a default, so a row names it only
// when the call is to count as a bytes payload.
struct Case {
  const char* command;
  const char* args;   // JSON
  const char* error;  // the exact text; nullptr when the arguments are good
  bool bytes = false;
};

class ShellArguments : public ::testing::TestWithParam<Case> {};

TEST_P(ShellArguments, AnswerTheFirstFailureExactly) {
  const Case& c = GetParam();
  // The row's JSON is parsed here, so a typing mistake in it throws and fails that row alone.
  auto error = read_args(c.command, Json::parse(c.args), c.bytes);
  // The fallback text makes a missing error show up as a readable mismatch instead of reading an
  // empty optional.
  if (c.error) EXPECT_EQ(error.value_or("(no error)"), c.error);
  else EXPECT_EQ(error, std::nullopt);
}

// An error names the top-level argument even when the fault lies deeper: "yes" for directory
// inside options is reported under `options`. The reason after it separates a wrong type from a
// value out of range, so 1.5 for an i32 is an invalid type but -1 for a u32 is an invalid value.
// Arguments are read in a fixed order and the first failure wins: emit_to with event 7 and no
// target complains about target. With the bytes flag set, even a good event name is refused. A
// null label or title counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellArguments,
    ::testing::Values(
        // members of the wrong type
        Case{"dialog|message", R"({"message":5})",
             "invalid args `message` for command `message`: invalid type: integer `5`, expected a string"},
        Case{"dialog|open", R"({"options":{"directory":"yes"}})",
             "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean"},
        Case{"dialog|open", R"({"options":{"filters":["txt"]}})",
             "invalid args `options` for command `open`: invalid type: string \"txt\", expected struct DialogFilter"},
        Case{"dialog|save", R"({"options":{"title":7}})",
             "invalid args `options` for command `save`: invalid type: integer `7`, expected a string"},
        Case{"window|set_size", R"({"value":{"width":"800","height":600}})",
             "invalid args `value` for command `set_size`: invalid type: string \"800\", expected f64"},
        Case{"window|set_size", R"({"value":{"Physical":{"width":-1,"height":600}}})",
             "invalid args `value` for command `set_size`: invalid value: integer `-1`, expected u32"},
        Case{"window|set_position", R"({"value":{"Physical":{"x":1.5,"y":0}}})",
             "invalid args `value` for command `set_position`: invalid type: floating point `1.5`, expected i32"},
        Case{"event|emit_to", R"({"target":{"label":5},"event":"e"})",
             "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a string"},
        Case{"window|hide", R"({"label":["main"]})",
             "invalid args `label` for command `hide`: invalid type: sequence, expected a string"},
        Case{"event|listen", R"({"event":"e","handler":"1"})",
             "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32"},
        // missing members, empty names, unknown choices, the first failure in order
        Case{"dialog|ask", R"({})",
             "invalid args `message` for command `ask`: command ask missing required key message"},
        Case{"dialog|confirm", R"({"message":"m","kind":"fatal"})",
             "invalid args `kind` for command `confirm`: unknown variant `fatal`, expected one of `info`, `warning`, "
             "`error`"},
        Case{"dialog|open", R"({"options":{"filters":[{"extensions":["txt"]}]}})",
             "invalid args `options` for command `open`: missing field `name`"},
        Case{"window|set_size", R"({"value":{"width":800}})",
             "invalid args `value` for command `set_size`: missing field `height`"},
        Case{"window|set_size", R"({"value":"800x600"})",
             "invalid args `value` for command `set_size`: invalid type: string \"800x600\", expected a size"},
        Case{"window|set_position", R"({})",
             "invalid args `value` for command `set_position`: command set_position missing required key value"},
        Case{"event|emit", R"({"event":""})",
             "invalid args `event` for command `emit`: an event name may not be empty"},
        Case{"event|emit_to", R"({"event":7})",
             "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
        Case{"event|emit", R"({"event":"e"})",
             "invalid args `event` for command `emit`: command emit expected a value for key event but the IPC call "
             "used a bytes payload",
             true},
        // good arguments: what the front end sends, defaults, nulls and members nobody reads
        Case{
            "dialog|open",
            R"({"options":{"multiple":true,"filters":[{"name":"Text","extensions":["txt","md"]}],"defaultPath":"/tmp"}})",
            nullptr},
        Case{"dialog|open", R"({})", nullptr},
        Case{"dialog|save", R"({"options":{"title":null,"canCreateDirectories":true}})", nullptr},
        Case{"dialog|message", R"({"message":"m","title":"t","kind":"warning","okLabel":"OK"})", nullptr},
        Case{"window|set_size", R"({"value":{"Logical":{"width":900.5,"height":600}}})", nullptr},
        Case{"window|is_visible", R"({"label":null})", nullptr},
        Case{"event|emit_to", R"({"target":"quickchat","event":"quickchat:open-in-main","payload":{"convId":"c1"}})",
             nullptr},
        Case{"event|emit_to", R"({"target":{"kind":"Any"},"event":"e"})", nullptr},
        Case{"event|unlisten", R"({"event":"e","eventId":3})", nullptr}));

TEST(ShellArguments, CarryTheDecodedValues) {
  // The table looks only at the returned error, so this test checks what the readers write into
  // their output structs.
  FileDialogArgs open;
  ASSERT_EQ(read_file_dialog_args("open", Json::parse(R"({"options":{"directory":true,"title":"Pick",
                                    "filters":[{"name":"Docs","extensions":["md"]}]}})"),
                                  false, open),
            std::nullopt);
  EXPECT_TRUE(open.directory);
  EXPECT_EQ(open.title, "Pick");
  // An ASSERT, because filters[0] is read right after it.
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "Docs");
  EXPECT_EQ(open.filters[0].extensions, std::vector<std::string>{"md"});

  WindowArgs size;
  ASSERT_EQ(read_window_args("set_size",
                             Json::parse(R"({"label":"quickchat","value":{"Physical":{"width":640,"height":480}}})"),
                             false, size),
            std::nullopt);
  // The size arrives as a pair: the width 640 goes to first and the height 480 to second, out of
  // the nested "Physical" object.
  EXPECT_EQ(size.label, "quickchat");
  EXPECT_EQ(size.first, 640);
  EXPECT_EQ(size.second, 480);

  EventArgs to;
  ASSERT_EQ(
      read_event_args("emit_to",
                      Json::parse(R"({"target":{"kind":"WebviewWindow","label":"main"},"event":"x","payload":[1]})"),
                      false, to),
      std::nullopt);
  // A target object is reduced to its label, so the kind "WebviewWindow" does not show in the
  // result.
  EXPECT_EQ(to.target, "main");
  EXPECT_EQ(to.payload, Json::parse("[1]"));
  EventArgs any;
  ASSERT_EQ(read_event_args("emit_to", Json::parse(R"({"target":{"kind":"Any"},"event":"x"})"), false, any),
            std::nullopt);
  // The kind "Any" names no window, and that is told by an empty target, not by an empty string.
  EXPECT_EQ(any.target, std::nullopt);
}

// --- bridge messages -------------------------------------------------------------------------

std::string nested_arrays(size_t depth) {
  // Builds the text directly, so no nested Json value has to exist: a depth of 2 gives "[[]]".
  // Both runs are appended to one reserved buffer, and a depth of 0 gives an empty string, which
  // is not JSON.
  std::string s;
  s.reserve(depth * 2);
  s.append(depth, '[');
  s.append(depth, ']');
  return s;
}

TEST(BridgeMessage, ReadsCommandArgumentsAndTheBytesFlag) {
  // The result holds either a BridgeMessage or the refusal as a string, so the tests check which
  // one it is before they call std::get, which throws on the wrong alternative.
  auto r = read_bridge_message(R"({"cmd":"fs_read_file","args":{"path":"/x"}})");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(r));
  // A reference into r, valid only while r lives.
  const auto& m = std::get<BridgeMessage>(r);
  EXPECT_EQ(m.cmd, "fs_read_file");
  EXPECT_EQ(m.args, Json::parse(R"({"path":"/x"})"));
  EXPECT_FALSE(m.bytes);
  // There are no args here: they may be left out, while a missing cmd is refused in the next test.
  auto b = read_bridge_message(R"({"cmd":"write_binary_file","bytes":true})");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(b));
  EXPECT_TRUE(std::get<BridgeMessage>(b).bytes);
}

TEST(BridgeMessage, RefusesWhatItCannotRead) {
  // A member of the wrong type, or a missing cmd, is named in the error. Text that is no JSON
  // object at all, whether an array, cut short or empty, gets the bare message.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"x","bytes":"yes"})",
       "malformed bridge message: `bytes`: invalid type: string \"yes\", expected a boolean"},
      {R"({"cmd":5})", "malformed bridge message: `cmd`: invalid type: integer `5`, expected a string"},
      {R"({"args":{}})", "malformed bridge message: missing field `cmd`"},
      {R"(["cmd"])", "malformed bridge message"},
      {R"({"cmd":"x",)", "malformed bridge message"},
      {"", "malformed bridge message"},
  };
  for (const auto& [text, error] : cases) {
    // Adds the input text to any failure below, as the loop otherwise would not show which case
    // broke.
    SCOPED_TRACE(text);
    auto r = read_bridge_message(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), error);
  }
}

TEST(BridgeMessage, RefusesDeepNesting) {
  const std::string refused = "malformed bridge message: nested deeper than 512 levels";
  // 100,000 levels of arrays in each place a page can put a value
  const std::string deep = nested_arrays(100000);
  // The deep value sits in payload, handler and values in turn. The refusal must be the same each
  // time, even for handler, where an array would also be the wrong type: depth is judged before
  // any argument is read.
  for (const std::string& text :
       {R"({"cmd":"plugin:event|emit","args":{"event":"e","payload":)" + deep + "}}",
        R"({"cmd":"plugin:event|listen","args":{"event":"e","handler":)" + deep + "}}",
        R"({"cmd":"plugin:sql|execute","args":{"db":"sqlite:vhx.db","query":"SELECT $1","values":)" + deep + "}}"}) {
    auto r = read_bridge_message(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), refused);
  }
  // the message object is the first level
  auto at_limit = read_bridge_message(R"({"cmd":"x","args":)" + nested_arrays(511) + "}");
  EXPECT_TRUE(std::holds_alternative<BridgeMessage>(at_limit));
  // One array more makes 513 levels and is refused.
  auto over = read_bridge_message(R"({"cmd":"x","args":)" + nested_arrays(512) + "}");
  EXPECT_TRUE(std::holds_alternative<std::string>(over));
  // brackets inside strings, escaped quotes included, are text
  auto in_text = read_bridge_message(R"({"cmd":"x","args":{"t":"\")" + std::string(2000, '[') + "\"}}");
  EXPECT_TRUE(std::holds_alternative<BridgeMessage>(in_text));
}

}  // namespace
}  // namespace vhx
