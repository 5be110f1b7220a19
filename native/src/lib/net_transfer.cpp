#include "net_transfer.hpp"

#include "text.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vhx {
namespace {

constexpr int kMaxRedirects = 10;

// Headers that carry a credential for the origin they were given for; a redirect to another
// origin goes without them.
constexpr std::string_view kOriginCredentials[] = {"Authorization", "Proxy-Authorization", "Cookie", "X-Varn-Key",
                                                   "x-api-key",     "x-goog-api-key",      "api-key"};

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == 0) return false;
  }
  return true;
}

// Headers the HTTP client writes itself: the framing of the request, the connection and the
// proxy. A caller's framing header would let a body carry a second request past the checks.
bool is_client_header(std::string_view name) {
  for (std::string_view n : {"Content-Length", "Transfer-Encoding", "Host", "Connection", "TE", "Upgrade"})
    if (ascii_iequals(name, n)) return true;
  return name.size() >= 6 && ascii_iequals(name.substr(0, 6), "Proxy-");
}

bool is_origin_credential(std::string_view name) {
  for (std::string_view n : kOriginCredentials)
    if (ascii_iequals(name, n)) return true;
  return false;
}

bool has_line_break_or_nul(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return true;
  return false;
}

bool has_header(const HeaderLines& h, std::string_view name) {
  for (const auto& [n, v] : h)
    if (ascii_iequals(n, name)) return true;
  return false;
}

void drop_headers(HeaderLines& h, std::initializer_list<std::string_view> names) {
  std::erase_if(h, [&](const auto& p) {
    for (auto n : names)
      if (ascii_iequals(p.first, n)) return true;
    return false;
  });
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop (one request and its answer) has seen so far.
struct Hop {
  const TransferHandlers* handlers = nullptr;
  long status = 0;
  HeaderLines headers;
  bool head_done = false;  // the final head of this hop has arrived
  bool redirect = false;   // it is a redirect that is followed
  std::string location;
  bool stopped = false;  // a handler asked to stop
  bool check_address = false;
  std::string refused_address;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t len = size * count;
  if (hop->head_done) return len;  // trailers of a chunked body: not part of the head
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // a status line: a new head begins (an interim 1xx head is replaced by the next one)
    hop->headers.clear();
    hop->status = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && i < sp + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
        code = code * 10 + (line[i] - '0');
      hop->status = code;
    }
    return len;
  }
  if (line.empty()) {
    if (hop->status < 200) return len;  // interim answer; the real head follows
    hop->head_done = true;
    if (is_followed_redirect(hop->status)) {
      for (const auto& [n, v] : hop->headers)
        if (ascii_iequals(n, "location")) {
          hop->location = v;
          break;
        }
      if (!hop->location.empty()) {
        hop->redirect = true;
        return 0;  // its body is not wanted
      }
    }
    ResponseHead head{hop->status, hop->headers};
    if (!hop->handlers->on_head(head)) {
      hop->stopped = true;
      return 0;
    }
    return len;
  }
  if (line.front() == ' ' || line.front() == '\t') return len;  // folded continuation: not kept
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  hop->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t len = size * count;
  if (!hop->head_done || len == 0) return len;
  if (!hop->handlers->on_body(std::string_view(data, len))) {
    hop->stopped = true;
    return 0;
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->handlers->keep_going && !hop->handlers->keep_going()) {
    hop->stopped = true;
    return 1;
  }
  return 0;
}

// The text of a refused peer address, or empty when the address is public.
std::string refused_peer(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    uint32_t a = ntohl(in->sin_addr.s_addr);
    return is_refused_ipv4(a) ? serialize_ipv4(a) : std::string();
  }
  if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    std::array<uint16_t, 8> p{};
    for (int i = 0; i < 8; ++i) p[i] = uint16_t(in6->sin6_addr.s6_addr[2 * i] << 8 | in6->sin6_addr.s6_addr[2 * i + 1]);
    return is_refused_ipv6(p) ? serialize_ipv6(p) : std::string();
  }
  return "an address of an unknown family";
}

curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* hop = static_cast<Hop*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && hop->check_address) {
    std::string refused = refused_peer(&address->addr);
    if (!refused.empty()) {
      hop->refused_address = refused;
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Handles of ended exchanges with the API hosts. A handle keeps its connections, its TLS sessions
// and the CA store it read, so the next request to the same host goes out on a kept connection
// (or at least without reading the CA bundle and verifying the chain again). Only exchanges under
// the allowlist guard use them: a public-address exchange checks the address of every connection
// it makes, which a kept connection would skip, so it always starts on a new handle of its own.
//
// A request that must reach the server at most once takes a handle too (for its TLS session and
// CA store) but none of its connections: when a kept connection turns out closed after the request
// went out on it, with nothing answered, curl sends the request again on a new one, and the server
// may have acted on the first (RFC 9110 §9.2.2). So such a request connects anew, where a failure
// is the request's own, and its connection goes when it ends (`use_own_connection`).
class KeptHandles {
 public:
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  void give_back(CURL* h) {
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kKept) {
        idle_.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }

 private:
  // as many as exchanges commonly run at once (a stream, a few reads and writes beside it)
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

KeptHandles& kept_handles() {
  // never destroyed: a transfer may still end on a detached thread while the program exits
  static auto* kept = new KeptHandles;
  return *kept;
}

struct CurlHandle {
  explicit CurlHandle(HopGuard guard)
      : kept(guard == HopGuard::ApiAllowlist), h(kept ? kept_handles().take() : curl_easy_init()) {}
  ~CurlHandle() {
    if (!h) return;
    if (kept) kept_handles().give_back(h);
    else curl_easy_cleanup(h);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  bool kept;
  CURL* h;
};

// A connection made for this hop alone and closed at its end. Set after `curl_easy_reset`, which
// clears both.
void use_own_connection(CURL* h) {
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

std::string url_for_curl(const Url& url) {
  Url u = url;
  u.fragment.reset();
  return u.href();
}

// How a refused redirect target is named in the error text.
std::string describe_target(const Url& u) {
  std::string origin = u.origin();
  return origin != "null" ? origin : u.scheme + ":";
}

bool no_proxy_matches(std::string_view list, std::string_view host) {
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find_first_of(", ", i);
    if (j == std::string_view::npos) j = list.size();
    std::string_view entry = list.substr(i, j - i);
    i = j + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.remove_prefix(1);
    if (ascii_iequals(entry, host)) return true;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        ascii_iequals(host.substr(host.size() - entry.size()), entry))
      return true;
  }
  return false;
}

}  // namespace

std::string environment_proxy_for(const Url& url) {
  std::string host = url.host;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      if (no_proxy_matches(v, host)) return {};
      break;
    }
  }
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

TransferOutcome run_transfer(TransferRequest spec, const TransferHandlers& handlers) {
  init_curl_once();
  CurlHandle curl(spec.guard);
  if (!curl.h) return {TransferEnd::BuildFailed, "the HTTP client could not be initialised"};

  // The caller's headers, checked once: names must be tokens, values free of CR, LF and NUL.
  for (const auto& [name, value] : spec.headers) {
    if (!is_token(name)) return {TransferEnd::SendFailed, "invalid HTTP header name: " + dump_json(Json(name))};
    if (is_client_header(name))
      return {TransferEnd::SendFailed, "forbidden HTTP header name: " + dump_json(Json(name))};
    if (has_line_break_or_nul(value)) return {TransferEnd::SendFailed, "invalid HTTP header value for " + name};
  }

  Url current = std::move(spec.url);
  std::string method = std::move(spec.method);
  HeaderLines headers = std::move(spec.headers);
  std::optional<std::string> body = std::move(spec.body);
  bool once = spec.once || method == "POST";

  for (int redirects = 0;; ++redirects) {
    Hop hop;
    hop.handlers = &handlers;
    const std::string target = url_for_curl(current);
    const std::string proxy = environment_proxy_for(current);
    hop.check_address = spec.guard == HopGuard::PublicAddress && proxy.empty();

    HeaderList list;
    for (const auto& [name, value] : headers) list.add(value.empty() ? name + ";" : name + ": " + value);
    // curl adds these on its own for a body; only the caller's are sent
    if (!has_header(headers, "Content-Type")) list.add("Content-Type:");
    if (!has_header(headers, "Expect")) list.add("Expect:");

    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.h;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // The choice made above is the only one: "" means no proxy, and with a proxy no host is
    // exempt, so curl's own reading of no_proxy never sends a request past the address check.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
    if (hop.check_address) {
      curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
      curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
    }
    if (handlers.keep_going) {
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    }
    if (spec.deadline) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*spec.deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {TransferEnd::SendFailed, "Operation timed out"};
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(left.count()));
    }
    if (once) use_own_connection(h);
    if (body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "POST" || method == "PUT") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "DELETE") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    CURLcode rc = curl_easy_perform(h);

    if (hop.redirect) {
      if (redirects >= kMaxRedirects) return {TransferEnd::SendFailed, "too many redirects (more than 10)"};
      auto next = parse_url(hop.location, &current);
      if (!next) return {TransferEnd::SendFailed, "redirect to an invalid location"};
      if (!hop_allowed(*next, spec.guard))
        return {TransferEnd::SendFailed, "redirect refused: " + describe_target(*next)};
      const long s = hop.status;
      if ((s == 303 && method != "GET") || ((s == 301 || s == 302) && method == "POST")) {
        method = "GET";
        body.reset();
        once = false;  // what follows is a plain GET
        drop_headers(headers,
                     {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Content-Location"});
      }
      // credentials stay with the origin they were given for
      if (next->origin() != current.origin())
        std::erase_if(headers, [](const auto& p) { return is_origin_credential(p.first); });
      current = std::move(*next);
      continue;
    }
    if (hop.stopped) return {TransferEnd::Stopped, {}};
    if (rc == CURLE_OK) return {TransferEnd::Complete, {}};

    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_COULDNT_CONNECT && !hop.refused_address.empty())
      text = "refused to connect to the non-public address " + hop.refused_address;
    return {hop.head_done ? TransferEnd::ReadFailed : TransferEnd::SendFailed, text};
  }
}

}  // namespace vhx
