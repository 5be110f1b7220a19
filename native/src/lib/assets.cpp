/*
 * Serves the embedded front end from a sorted table of Brotli-compressed files. A request path is
 * normalised, tried under several keys until one decodes, and answered with body and type; an HTML
 * answer also gets the policy extended by the script hashes. The index is only read, and the
 * served strings are copies of their own.
 */
#include "assets.hpp"

#include "core.hpp"
#include "encoding.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace vhx {

const EmbeddedFile* asset_find(const AssetIndex& index, std::string_view key) {
  const EmbeddedFile* begin = index.files;
  const EmbeddedFile* end = index.files + index.file_count;
  // The binary search relies on the table being sorted by unsigned byte order. It yields the first
  // key not less than the wanted one, hence the equality test after it.
  auto it = std::lower_bound(begin, end, key,
                             [](const EmbeddedFile& f, std::string_view k) { return std::string_view(f.key) < k; });
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

std::optional<std::string> asset_get(const AssetIndex& index, std::string_view key) {
  const EmbeddedFile* f = asset_find(index, key);
  if (!f) return std::nullopt;
  std::string out;
  out.reserve(std::max(f->compressed_size, f->size));
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  const uint8_t* next_in = index.blob + f->offset;
  size_t avail_in = f->compressed_size;
  uint8_t buf[4096];
  BrotliDecoderResult r;
  do {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    // All input is offered at once, so a request for more input means truncated data: the loop
    // ends and the result is nothing.
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Only the filled part counts: with 2288 bytes left over, 4096 - 2288 = 1808 are appended.
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::vector<std::string> asset_hashes_for_page(const AssetIndex& index, std::string_view) {
  return std::vector<std::string>(index.script_hashes, index.script_hashes + index.hash_count);
}

std::string csp_with_hashes(const std::string& csp, const std::vector<std::string>& hashes) {
  if (hashes.empty()) return csp;
  std::string extra;
  for (const auto& h : hashes) extra += " " + h;
  const std::string directive = "script-src";
  size_t pos = 0;
  while ((pos = csp.find(directive, pos)) != std::string::npos) {
    // A hit inside a longer word such as "x-script-src" is passed over.
    bool starts = pos == 0 || csp[pos - 1] == ' ' || csp[pos - 1] == ';';
    if (starts) break;
    pos += directive.size();
  }
  // Without the directive a new one is added at the end, holding nothing but the hashes.
  if (pos == std::string::npos) return csp + "; " + directive + extra;
  size_t end = csp.find(';', pos);
  if (end == std::string::npos) end = csp.size();
  // Inserted before the closing semicolon: "script-src 'self'; img-src x" with hash H becomes
  // "script-src 'self' H; img-src x".
  return csp.substr(0, end) + extra + csp.substr(end);
}

namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string normalise_path(std::string_view raw) {
  std::string p(raw);
  if (!p.empty() && p.back() == '/') p.pop_back();
  std::string decoded;
  decoded.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    // An incomplete or non-hex escape is kept literally, so "100%" stays as it is. Decoding is a
    // single pass: "%2541" gives "%41", not "A".
    if (p[i] == '%' && i + 2 < p.size() && hexval(p[i + 1]) >= 0 && hexval(p[i + 2]) >= 0) {
      decoded.push_back(char(hexval(p[i + 1]) * 16 + hexval(p[i + 2])));
      i += 2;
    } else {
      decoded.push_back(p[i]);
    }
  }
  // Done after all escapes are decoded, because one character may span several of them, as in
  // "%C3%A9".
  decoded = utf8_decode_lossy(decoded);
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

}  // namespace

std::optional<ServedAsset> serve_asset(const AssetIndex& index, std::string_view request_path, const std::string& csp) {
  std::string path = normalise_path(request_path);
  // "/settings" tries "/settings", "/settings.html", "/settings/index.html" and then
  // "/index.html", which lets a client-side route load the main page.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  std::optional<std::string> body;
  size_t i = 0;
  for (; i < std::size(candidates); ++i) {
    body = asset_get(index, candidates[i]);
    if (body) break;
    if (i + 1 < std::size(candidates))
      log_debug("assets", "asset " + candidates[i] + " not found; trying " + candidates[i + 1]);
  }
  if (!body) return std::nullopt;
  // Not null here, since asset_get has just found the same key; `i` still points at the candidate
  // that answered.
  const EmbeddedFile* f = asset_find(index, candidates[i]);
  ServedAsset out{candidates[i], std::move(*body), f->mime, std::nullopt};
  if (out.mime == "text/html") out.csp = csp_with_hashes(csp, asset_hashes_for_page(index, out.key));
  return out;
}

}  // namespace vhx
