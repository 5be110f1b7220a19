// What the front end can call: every command name that web/lib/bridge.ts and the bridge script
// pass to invoke reaches a handler that runs it for the window that calls it.
#include "bridge_script.hpp"
#include "config.hpp"
#include "dispatch.hpp"
#include "startup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace vhx {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(VHX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The literal names passed to invoke(...) (with or without a type argument), and the window
// operations built by windowOp("x"), which invoke "plugin:window|x".
std::set<std::string> invoked_names(const std::string& source) {
  std::set<std::string> names;
  static const std::regex invoke_call(R"re(\binvoke(?:<[^()]*?>)?\(\s*["'`]([^"'`$]+)["'`])re");
  static const std::regex window_op(R"re(\bwindowOp(?:<[^()]*?>)?\(\s*["']([a-z_]+)["'])re");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), invoke_call); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  for (auto it = std::sregex_iterator(source.begin(), source.end(), window_op); it != std::sregex_iterator(); ++it)
    names.insert("plugin:window|" + (*it)[1].str());
  return names;
}

struct FrontEndCalls {
  std::set<std::string> commands;        // the program's own commands
  std::set<std::string> shell_commands;  // "plugin:…|…"
};

FrontEndCalls front_end_calls() {
  FrontEndCalls calls;
  std::set<std::string> all = invoked_names(read_source("web/lib/bridge.ts"));
  all.merge(invoked_names(bridge_script("main")));
  for (const auto& n : all) (n.starts_with("plugin:") ? calls.shell_commands : calls.commands).insert(n);
  return calls;
}

TEST(FrontEndReach, TheExtractionSeesTheBridgeModule) {
  // a guard for the extraction itself: one call of each form the module uses
  const std::set<std::string> names = invoked_names(read_source("web/lib/bridge.ts"));
  ASSERT_FALSE(names.empty()) << "web/lib/bridge.ts not found below " << VHX_SOURCE_DIR;
  for (const char* expected : {"fs_get_info", "plugin:sql|select", "plugin:window|minimize", "abort_chat_stream"})
    EXPECT_TRUE(names.contains(expected)) << expected;
  EXPECT_EQ(invoked_names("invoke<Record<string, number>>(\"a\"); invoke(`plugin:window|${op}`); x.invoke(cmd)"),
            (std::set<std::string>{"a"}));
}

TEST(FrontEndReach, TheProgramsCommandsAreExactlyTheOnesTheBridgeModuleCalls) {
  const FrontEndCalls calls = front_end_calls();
  std::set<std::string> dispatched;
  for (auto n : command_names()) dispatched.insert(std::string(n));
  EXPECT_EQ(calls.commands, dispatched);
  for (const auto& n : calls.commands) EXPECT_TRUE(is_command_name(n)) << n;
}

TEST(FrontEndReach, EveryShellCommandItCallsIsPermittedForTheWindowsThatCallIt) {
  const AppContext ctx = build_app_context(embedded_asset_index());
  const FrontEndCalls calls = front_end_calls();
  ASSERT_FALSE(calls.shell_commands.empty());
  // Both windows load the same front end, so both may call everything it calls.
  std::vector<std::string> windows;
  for (const auto& w : ctx.windows) windows.push_back(w.label);
  windows.push_back(quickchat_window_config().label);
  for (const auto& name : calls.shell_commands) {
    SCOPED_TRACE(name);
    for (const auto& label : windows) EXPECT_EQ(check_permission(ctx, name, label, true), AclVerdict::Allowed) << label;
    // nothing else may: no other window, and no page that is not our own content
    EXPECT_EQ(check_permission(ctx, name, "unknown-window", true), AclVerdict::NotAllowed);
    EXPECT_EQ(check_permission(ctx, name, windows.front(), false), AclVerdict::NotAllowed);
  }
}

TEST(FrontEndReach, EveryGrantIsForTheConfiguredWindowsOnly) {
  const AppContext ctx = build_app_context(embedded_asset_index());
  std::set<std::string> windows;
  for (const auto& w : ctx.windows) windows.insert(w.label);
  windows.insert(quickchat_window_config().label);
  for (const auto& [name, grant] : ctx.permissions) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::set<std::string>(grant.windows.begin(), grant.windows.end()), windows);
    // every granted command belongs to a facility the shell knows, so it is never "not found"
    const std::string facility = name.substr(7, name.find('|') - 7);
    EXPECT_TRUE(ctx.facilities.contains(facility));
  }
}

}  // namespace
}  // namespace vhx
