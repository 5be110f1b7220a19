// The network commands: requests to the seven API hosts, fetches of public pages and the
// streamed chat request with its events.
#include "net.hpp"

#include "build_constants.hpp"
#include "encoding.hpp"
#include "net_transfer.hpp"
#include "text.hpp"
#include "url.hpp"

#include <atomic>
#include <cmath>
#include <cstring>

namespace vhx {
namespace {

constexpr uint64_t kPublicBodyLimit = 10485760;  // 10 MiB
constexpr auto kPublicFetchTimeout = std::chrono::seconds(20);

// The readers take the strings out of the call's arguments: a request's body (a whole
// conversation, many megabytes) is not copied on its way to the connection.
std::optional<std::string> read_text(Json& v, std::string& out) {
  if (!v.is_string()) return json_invalid_type(v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

std::optional<std::string> read_header_map(Json& v, std::vector<std::pair<std::string, std::string>>& out) {
  if (!v.is_object()) return json_invalid_type(v, "a map");
  out.clear();
  out.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return json_invalid_type(it.value(), "a string");
    out.emplace_back(it.key(), std::move(it.value().get_ref<std::string&>()));
  }
  return std::nullopt;
}

std::optional<std::string> read_body(Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_string()) return json_invalid_type(v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

bool is_api_host(std::string_view host) {
  for (const char* h : {build::kMakerWebHost, build::kMakerWwwHost, build::kGatewayApiHost, build::kOpenaiApiHost,
                        build::kMistralApiHost, build::kAnthropicApiHost, build::kGoogleApiHost})
    if (host == h) return true;
  return false;
}

bool is_public_host(const Url& u) {
  switch (u.host_kind) {
    case HostKind::Ipv4: return !is_refused_ipv4(u.ipv4);
    case HostKind::Ipv6: return !is_refused_ipv6(u.ipv6);
    case HostKind::Domain:
      return u.host != "localhost" && !u.host.ends_with(".local") && !u.host.ends_with(".internal");
    default: return false;
  }
}

std::string method_of(const std::string& given) {
  const std::string m = ascii_upper(given);
  if (m == "PUT" || m == "POST" || m == "DELETE") return m;
  return "GET";
}

// Whether the caller's method may be sent twice without a second effect (RFC 9110 §9.2.2). A
// PATCH goes on the wire as a GET, but the caller meant a change: it is sent at most once, as is
// any method not known here.
bool may_repeat(const std::string& given) {
  const std::string m = ascii_upper(given);
  for (const char* idempotent : {"", "GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
    if (m == idempotent) return true;
  return false;
}

std::optional<std::string_view> first_content_type(const HeaderLines& headers) {
  for (const auto& [name, value] : headers) {
    if (ascii_iequals(name, "content-type")) return std::string_view(value);
  }
  return std::nullopt;
}

std::string json_text(const std::string& s) { return dump_json(Json(s)); }

// --- the stream's generations -------------------------------------------------------------------

// Every accepted stream takes the next generation; only the newest one may send events.
std::atomic<uint64_t> g_stream_generation{0};
// abort_chat_stream stores here the newest generation at that moment: every stream whose
// generation is not above it has been asked to stop.
std::atomic<uint64_t> STREAM_ABORT_FLAG{0};

bool is_white_space_at(std::string_view s, size_t i, size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return *len = 1, true;
  if (c == 0xC2 && i + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0x85 || d == 0xA0) return *len = 2, true;
    return false;
  }
  if (c >= 0xE1 && c <= 0xE3 && i + 2 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]), e = static_cast<unsigned char>(s[i + 2]);
    bool ws = (c == 0xE1 && d == 0x9A && e == 0x80) ||  // U+1680
              (c == 0xE2 && d == 0x80 &&
               (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) ||  // U+2000..200A, 2028, 2029, 202F
              (c == 0xE2 && d == 0x81 && e == 0x9F) ||                 // U+205F
              (c == 0xE3 && d == 0x80 && e == 0x80);                   // U+3000
    if (ws) return *len = 3, true;
  }
  return false;
}

// Trims the Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view s) {
  size_t len = 0;
  while (!s.empty() && is_white_space_at(s, 0, &len)) s.remove_prefix(len);
  while (!s.empty()) {
    // the last character starts at the last byte that is not a continuation byte
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (is_white_space_at(s, start, &len) && start + len == s.size()) s.remove_suffix(len);
    else break;
  }
  return s;
}

// One stream's reading of its body: bytes are cut into lines at each line feed, and each
// whole line is decoded as UTF-8, so a character split between two reads stays whole.
struct LineReader {
  const EmitFn& emit;
  std::string pending;  // the bytes of the line that has not ended yet

  void send(const char* event, const Json& payload) {
    try {
      emit(event, payload);
    } catch (...) {
      // an event that cannot be delivered does not stop the stream
    }
  }

  // Handles one line; false when it ended the stream.
  bool handle_line(std::string_view raw) {
    std::string decoded;
    std::string_view text = raw;
    if (!is_valid_utf8(raw)) {
      decoded = utf8_decode_lossy(raw);
      text = decoded;
    }
    std::string_view line = trim_white_space(text);
    if (line.empty()) return true;
    if (line == "data: [DONE]") {
      send("chat-stream-done", "");
      return false;
    }
    if (line.size() < 6) return true;
    if (line.starts_with("data: ")) send("chat-stream-chunk", std::string(line.substr(6)));
    return true;
  }

  // Takes one piece of the body; false when a line in it ended the stream.
  bool feed(std::string_view piece) {
    size_t start = 0;
    for (;;) {
      const void* hit = std::memchr(piece.data() + start, '\n', piece.size() - start);
      if (!hit) {
        pending.append(piece.substr(start));
        return true;
      }
      size_t pos = static_cast<const char*>(hit) - piece.data();
      bool go;
      if (pending.empty()) {
        go = handle_line(piece.substr(start, pos - start));
      } else {
        pending.append(piece.substr(start, pos - start));
        go = handle_line(pending);
        pending.clear();
      }
      if (!go) return false;
      start = pos + 1;
    }
  }
};

}  // namespace

// --- guards -------------------------------------------------------------------------------------

bool is_refused_ipv4(uint32_t a) {
  const uint32_t first = a >> 24, second = (a >> 16) & 0xFF;
  return first == 0 ||                   // 0.0.0.0/8
         first == 10 || first == 127 ||  // private, loopback
         (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168) ||
         (first == 169 && second == 254) ||  // link-local
         a == 0xFFFFFFFFu ||                 // broadcast
         (first >= 224 && first <= 239);     // multicast
}

bool is_refused_ipv6(const std::array<uint16_t, 8>& p) {
  bool high_zero = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
  if (high_zero && (p[5] == 0 || p[5] == 0xFFFF))  // IPv4-compatible (also :: and ::1) and IPv4-mapped
    return is_refused_ipv4(uint32_t(p[6]) << 16 | p[7]);
  if ((p[0] & 0xFF00) == 0xFF00) return true;  // multicast
  if ((p[0] & 0xFE00) == 0xFC00) return true;  // unique local
  if ((p[0] & 0xFFC0) == 0xFE80) return true;  // link-local
  return false;
}

bool hop_allowed(const Url& url, HopGuard guard) {
  if (url.scheme != "https") return false;
  if (url.host_kind == HostKind::None || url.host.empty()) return false;
  if (guard == HopGuard::ApiAllowlist) return url.host_kind == HostKind::Domain && is_api_host(url.host);
  return is_public_host(url);
}

bool is_allowed_api_url(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && hop_allowed(*parsed, HopGuard::ApiAllowlist);
}

bool is_public_https_url(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && hop_allowed(*parsed, HopGuard::PublicAddress);
}

// --- records ------------------------------------------------------------------------------------

std::optional<std::string> decode_api_request(Json&& value, ApiRequest& out) {
  out = ApiRequest{};
  if (value.is_array()) {
    const size_t n = value.size();
    auto short_by = [&](size_t got) {
      return fmt("invalid length {}, expected struct ApiRequest with 4 elements", {std::to_string(got)});
    };
    if (n < 1) return short_by(0);
    if (auto e = read_text(value[0], out.url)) return e;
    if (n < 2) return short_by(1);
    if (auto e = read_text(value[1], out.method)) return e;
    if (n < 3) return short_by(2);
    if (auto e = read_header_map(value[2], out.headers)) return e;
    if (n < 4) return short_by(3);
    if (auto e = read_body(value[3], out.body)) return e;
    if (n > 4) return fmt("invalid length {}, expected fewer elements in array", {std::to_string(n)});
    return std::nullopt;
  }
  if (!value.is_object()) return json_invalid_type(value, "struct ApiRequest");
  // members in the reader's order (by name), then the missing ones in the record's order
  bool has_url = false, has_method = false, has_headers = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    if (key == "url") {
      if (auto e = read_text(it.value(), out.url)) return e;
      has_url = true;
    } else if (key == "method") {
      if (auto e = read_text(it.value(), out.method)) return e;
      has_method = true;
    } else if (key == "headers") {
      if (auto e = read_header_map(it.value(), out.headers)) return e;
      has_headers = true;
    } else if (key == "body") {
      if (auto e = read_body(it.value(), out.body)) return e;
    }
  }
  if (!has_url) return std::string("missing field `url`");
  if (!has_method) return std::string("missing field `method`");
  if (!has_headers) return std::string("missing field `headers`");
  return std::nullopt;
}

Json collect_response_headers(const std::vector<std::pair<std::string, std::string>>& lines) {
  Json map = Json::object();
  for (const auto& [name, value] : lines) {
    bool visible = true;
    for (unsigned char c : value)
      if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) {
        visible = false;
        break;
      }
    if (!visible) continue;
    map[ascii_lower(name)] = value;
  }
  return map;
}

std::string serialize_http_result(long status, const std::string& body, const Json& headers) {
  std::string out = "{\"status\":" + std::to_string(status) + ",\"body\":";
  out += json_text(body);
  out += ",\"headers\":";
  out += dump_json(headers);
  out += "}";
  return out;
}

// --- commands -----------------------------------------------------------------------------------

Outcome http_request(ApiRequest req) {
  auto url = parse_url(req.url);
  if (!url || !hop_allowed(*url, HopGuard::ApiAllowlist))
    return fail(fmt("Refusing request to unapproved host: {}", {req.url}));

  ResponseHead head;
  std::string body;
  TransferHandlers handlers;
  handlers.on_head = [&](const ResponseHead& h) {
    head = h;
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    body.append(piece);
    return true;
  };
  const bool once = !may_repeat(req.method);
  TransferOutcome r = run_transfer({std::move(*url), method_of(req.method), std::move(req.headers), std::move(req.body),
                                    HopGuard::ApiAllowlist, std::nullopt, once},
                                   handlers);
  switch (r.end) {
    case TransferEnd::Complete: break;
    case TransferEnd::ReadFailed: return fail("Read body failed: " + r.error);
    default: return fail(fmt("Request failed: {} (url: {}, method: {})", {r.error, req.url, req.method}));
  }
  std::string text = decode_body_for_content_type(body, first_content_type(head.headers));
  return ok_raw(serialize_http_result(head.status, text, collect_response_headers(head.headers)));
}

Outcome fetch_public_url(const std::string& text) {
  auto url = parse_url(text);
  if (!url || !hop_allowed(*url, HopGuard::PublicAddress))
    return fail("URL must be a public https address (no localhost, no private IPs)");

  ResponseHead head;
  std::string body;
  uint64_t length = 0;  // counted in full; at most the limit is kept
  TransferHandlers handlers;
  handlers.on_head = [&](const ResponseHead& h) {
    head = h;
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    length += piece.size();
    if (body.size() < kPublicBodyLimit)
      body.append(piece.substr(0, std::min<uint64_t>(piece.size(), kPublicBodyLimit - body.size())));
    return true;
  };
  auto deadline = std::chrono::steady_clock::now() + kPublicFetchTimeout;
  TransferOutcome r = run_transfer({*url, "GET", {}, std::nullopt, HopGuard::PublicAddress, deadline}, handlers);
  switch (r.end) {
    case TransferEnd::Complete: break;
    case TransferEnd::BuildFailed: return fail("Client build failed: " + r.error);
    case TransferEnd::ReadFailed: return fail("Read body failed: " + r.error);
    default: return fail("Request failed: " + r.error);
  }
  if (length > kPublicBodyLimit)
    return fail(
        fmt("Response too large ({} bytes, limit {})", {std::to_string(length), std::to_string(kPublicBodyLimit)}));
  return ok_raw(serialize_http_result(head.status, utf8_decode_lossy(body), collect_response_headers(head.headers)));
}

Outcome stream_chat_request(const EmitFn& emit, ApiRequest req) {
  auto url = parse_url(req.url);
  if (!url || !hop_allowed(*url, HopGuard::ApiAllowlist))
    return fail(fmt("Refusing stream request to unapproved host: {}", {req.url}));

  // From here on this is the newest stream: every older one stops without another event, and
  // an abort issued before this point does not concern it.
  const uint64_t generation = g_stream_generation.fetch_add(1) + 1;
  auto is_newest = [&] { return g_stream_generation.load(std::memory_order_relaxed) == generation; };
  auto is_aborted = [&] { return STREAM_ABORT_FLAG.load(std::memory_order_relaxed) >= generation; };

  LineReader reader{emit, {}};
  long status = 0;
  bool success = false;
  std::optional<std::string> content_type;
  std::string error_body;  // the body of an answer outside 2xx
  bool stopped_by_abort = false;

  TransferHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    if (!is_newest()) return false;
    status = head.status;
    success = status >= 200 && status <= 299;
    if (!success) {
      if (auto ct = first_content_type(head.headers)) content_type = std::string(*ct);
      return true;
    }
    reader.send("chat-stream-headers", collect_response_headers(head.headers));
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    if (!is_newest()) return false;
    if (!success) {  // an error answer is read in full, abort or not
      error_body.append(piece);
      return true;
    }
    if (is_aborted()) return !(stopped_by_abort = true);
    return reader.feed(piece);
  };
  // Checked while data arrives and about once a second while the server is silent, so a stop
  // also ends a stream that sends nothing. An error answer is still read in full.
  handlers.keep_going = [&] {
    if (!is_newest()) return false;
    if (is_aborted() && (status == 0 || success)) return !(stopped_by_abort = true);
    return true;
  };

  TransferOutcome r = run_transfer(
      {std::move(*url), "POST", std::move(req.headers), std::move(req.body), HopGuard::ApiAllowlist, std::nullopt},
      handlers);
  if (r.end == TransferEnd::BuildFailed || r.end == TransferEnd::SendFailed)
    return fail(fmt("Request failed: {} (url: {})", {r.error, req.url}));
  if (!is_newest()) return ok();
  if (r.end == TransferEnd::Stopped) {
    if (stopped_by_abort) reader.send("chat-stream-done", "");
    return ok();
  }

  if (!success) {
    std::string text;
    if (r.end == TransferEnd::Complete) text = decode_body_for_content_type(error_body, content_type);
    Json error = {{"body", text}, {"status", status}};
    reader.send("chat-stream-error", dump_json(error));
    reader.send("chat-stream-done", "");
    return ok();
  }
  if (r.end == TransferEnd::ReadFailed && !is_aborted()) {
    Json error = {{"detail", r.error}, {"kind", "stream_io"}};
    reader.send("chat-stream-error", dump_json(error));
  }
  reader.send("chat-stream-done", "");
  return ok();
}

Outcome abort_chat_stream() {
  // Ends the streams running now; raising the mark never lowers it when two aborts race.
  uint64_t newest = g_stream_generation.load();
  uint64_t mark = STREAM_ABORT_FLAG.load();
  while (mark < newest && !STREAM_ABORT_FLAG.compare_exchange_weak(mark, newest)) {}
  return ok();
}

}  // namespace vhx
