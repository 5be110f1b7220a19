// Commands whose implementation has not landed yet answer a plain error.
// Each entry leaves this file when its real implementation lands.
#include "desktop.hpp"
#include "fs.hpp"
#include "net.hpp"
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

std::optional<std::string> decode_api_request(const Json& value, ApiRequest& out) {
  if (!value.is_object()) return std::string("invalid type: expected struct ApiRequest");
  out.url = value.value("url", "");
  out.method = value.value("method", "");
  return std::nullopt;
}
Outcome http_request(const ApiRequest&) { return unavailable("http_request"); }
Outcome fetch_public_url(const std::string&) { return unavailable("fetch_public_url"); }
Outcome stream_chat_request(const EmitFn&, const ApiRequest&) { return unavailable("stream_chat_request"); }
Outcome abort_chat_stream() { return ok(); }

}  // namespace vhx
