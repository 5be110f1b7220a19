// Where the file dialogs open for a proposed file name without a folder.
#include "shell_commands.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

namespace vhx {
namespace {

TEST(FileDialogFolder, DocumentsWhenItExistsElseHome) {
  g_autofree gchar* tmp = g_dir_make_tmp("vhx-dialog-XXXXXX", nullptr);
  ASSERT_NE(tmp, nullptr);
  const std::string docs = std::string(tmp) + "/Dokumenter";
  const std::string home = "/home/kari";
  EXPECT_EQ(dialog_folder_for_bare_name(nullptr, home), home);
  EXPECT_EQ(dialog_folder_for_bare_name("", home), home);
  EXPECT_EQ(dialog_folder_for_bare_name(docs.c_str(), home), home);  // named but not made
  ASSERT_EQ(g_mkdir(docs.c_str(), 0700), 0);
  EXPECT_EQ(dialog_folder_for_bare_name(docs.c_str(), home), docs);
  g_rmdir(docs.c_str());
  g_rmdir(tmp);
}

}  // namespace
}  // namespace vhx
