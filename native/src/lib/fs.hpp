// File commands and path safety.
#pragma once
#include "core.hpp"

namespace vhx {

// The path is a std::string and can carry a NUL byte, which a plain c_str() would cut short;
// fspath::os_path turns such a path into "" for system calls.
Outcome fs_get_info(const std::string& path);
Outcome fs_read_file(const std::string& path);
Outcome fs_edit_block(const std::string& path, const std::string& old_text, const std::string& new_text);
Outcome fs_write_file(const std::string& path, const std::string& contents);
Outcome fs_append_file(const std::string& path, const std::string& contents);
Outcome fs_delete_path(const std::string& path);
Outcome fs_create_directory(const std::string& path);
Outcome fs_copy(const std::string& src, const std::string& dst);
Outcome fs_move(const std::string& src, const std::string& dst);
Outcome fs_list_directory(const std::string& path, bool recursive, uint32_t max_depth);
Outcome fs_search_files(const std::string& root, const std::string& pattern, uint32_t max_results);
// The optional keeps std::nullopt distinct from a list that is present but empty.
Outcome fs_search_content(const std::string& root, const std::string& query, uint32_t max_results,
                          const std::optional<std::vector<std::string>>& extensions);
Outcome read_file_content(const std::string& path);
Outcome read_file_bytes(const std::string& path);
Outcome read_text_file_for_chat(const std::string& path);
Outcome write_text_file(const std::string& path, const std::string& contents);
Outcome write_binary_file(const std::string& path, const std::vector<uint8_t>& contents);
// The refusal test for this writer is is_refused_write_path, which skips "/boot/": "/boot/x"
// passes it, while is_protected_path matches that same path.
Outcome write_text_file_with_dirs(const std::string& path, const std::string& contents);

}  // namespace vhx
