// The embedded front end: compressed files, lookup with the route fallback, script hashes.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vhx {

struct EmbeddedFile {
  const char* key;  // "/index.html", "/assets/…"
  size_t offset;    // into the blob
  size_t compressed_size;
  size_t size;  // uncompressed
  const char* mime;
};

// The index record built from constant data; entries sorted by key (byte order).
struct AssetIndex {
  const unsigned char* blob;
  const EmbeddedFile* files;
  size_t file_count;
  const char* const* script_hashes;  // "'sha256-…'", ordered by key without regard to case
  size_t hash_count;
};

const AssetIndex& embedded_asset_index();  // generated at build time

// Uncompressed bytes of one key, or nothing when absent or undecodable.
std::optional<std::string> asset_get(const AssetIndex& index, std::string_view key);
const EmbeddedFile* asset_find(const AssetIndex& index, std::string_view key);
// The global hashes followed by the page's own (none for any page of this program).
std::vector<std::string> asset_hashes_for_page(const AssetIndex& index, std::string_view page_key);

struct ServedAsset {
  std::string key;  // the key that answered
  std::string body;
  std::string mime;
  std::optional<std::string> csp;  // for HTML: the policy with the script hashes
};

// Answers a request path of the application's origin: normalisation, the fallback chain
// (path, path + ".html", path + "/index.html", "index.html") and, for HTML, the policy.
std::optional<ServedAsset> serve_asset(const AssetIndex& index, std::string_view request_path, const std::string& csp);

// The configured policy with `hashes` appended to its script-src directive.
std::string csp_with_hashes(const std::string& csp, const std::vector<std::string>& hashes);

}  // namespace vhx
