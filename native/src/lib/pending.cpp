// Commands whose implementation has not landed yet answer a plain error.
// Each entry leaves this file when its real implementation lands.
#include "desktop.hpp"
#include "fs.hpp"
#include "sql.hpp"

namespace vhx {
namespace {
Outcome unavailable(const char* name) { return fail(std::string(name) + " is not available in this build"); }
}  // namespace

Outcome fs_get_info(const std::string&) { return unavailable("fs_get_info"); }
Outcome fs_read_file(const std::string&) { return unavailable("fs_read_file"); }
Outcome fs_edit_block(const std::string&, const std::string&, const std::string&) { return unavailable("fs_edit_block"); }
Outcome fs_write_file(const std::string&, const std::string&) { return unavailable("fs_write_file"); }
Outcome fs_append_file(const std::string&, const std::string&) { return unavailable("fs_append_file"); }
Outcome fs_delete_path(const std::string&) { return unavailable("fs_delete_path"); }
Outcome fs_create_directory(const std::string&) { return unavailable("fs_create_directory"); }
Outcome fs_copy(const std::string&, const std::string&) { return unavailable("fs_copy"); }
Outcome fs_move(const std::string&, const std::string&) { return unavailable("fs_move"); }
Outcome fs_list_directory(const std::string&, bool, uint32_t) { return unavailable("fs_list_directory"); }
Outcome fs_search_files(const std::string&, const std::string&, uint32_t) { return unavailable("fs_search_files"); }
Outcome fs_search_content(const std::string&, const std::string&, uint32_t, const std::optional<std::vector<std::string>>&) {
  return unavailable("fs_search_content");
}
Outcome read_file_content(const std::string&) { return unavailable("read_file_content"); }
Outcome read_file_bytes(const std::string&) { return unavailable("read_file_bytes"); }
Outcome read_text_file_for_chat(const std::string&) { return unavailable("read_text_file_for_chat"); }
Outcome write_text_file(const std::string&, const std::string&) { return unavailable("write_text_file"); }
Outcome write_binary_file(const std::string&, const std::vector<uint8_t>&) { return unavailable("write_binary_file"); }
Outcome write_text_file_with_dirs(const std::string&, const std::string&) { return unavailable("write_text_file_with_dirs"); }

Outcome get_credential(const std::string&) { return unavailable("get_credential"); }
Outcome store_credential(const std::string&, const std::string&) { return unavailable("store_credential"); }
Outcome delete_credential(const std::string&) { return unavailable("delete_credential"); }
Outcome oidc_open_browser(const std::string&) { return unavailable("oidc_open_browser"); }
Outcome open_external_url(const std::string&) { return unavailable("open_external_url"); }
Outcome take_screenshot() { return unavailable("take_screenshot"); }
Outcome read_browser_bookmarks() { return unavailable("read_browser_bookmarks"); }

void sql_invoke(const std::string& cmd, const Json&, std::function<void(Outcome)> done) {
  done(unavailable("plugin:sql"));
}

}  // namespace vhx
