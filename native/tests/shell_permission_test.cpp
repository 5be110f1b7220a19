// Which web-view permission requests the shell grants: the clipboard and notifications, to our
// own pages only.
#include "shell.hpp"

#include <gtest/gtest.h>

namespace vhx {
namespace {

TEST(ShellPermission, OnlyClipboardAndNotificationsForOurOwnPages) {
  struct Case {
    PermissionKind kind;
    const char* uri;
    bool allowed;
  } cases[] = {
      {PermissionKind::Clipboard, "vhx://localhost/chat", true},
      {PermissionKind::Notification, "vhx://localhost/", true},
      {PermissionKind::Notification, "vhx://localhost", true},
      {PermissionKind::Other, "vhx://localhost/chat", false},
      // another origin, one that only begins like ours, and a page without an address
      {PermissionKind::Clipboard, "https://tolmar.example/", false},
      {PermissionKind::Clipboard, "vhx://localhost.evil/", false},
      {PermissionKind::Notification, "vhx://localhostx/", false},
      {PermissionKind::Notification, "http://localhost/", false},
      {PermissionKind::Clipboard, nullptr, false},
      {PermissionKind::Notification, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell_permission_allowed(c.kind, c.uri), c.allowed) << int(c.kind) << " " << (c.uri ? c.uri : "(null)");
}

}  // namespace
}  // namespace vhx
