// One HTTPS exchange on libcurl. Redirects are followed here, not by curl, so that every hop
// passes the same host check as the first address.
#pragma once
#include "core.hpp"
#include "url.hpp"

#include <chrono>
#include <utility>

namespace vhx {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// The host check that every hop of an exchange must pass.
enum class HopGuard {
  ApiAllowlist,   // https and one of the seven API hosts
  PublicAddress,  // https and a public address; the address connected to is checked too
};

// True when `url` may be requested under `guard` (decided on the parsed scheme and host).
bool hop_allowed(const Url& url, HopGuard guard);

// The address rules of the public-address guard.
bool is_refused_ipv4(uint32_t address);
bool is_refused_ipv6(const std::array<uint16_t, 8>& pieces);

struct TransferRequest {
  Url url;             // parsed and already checked against `guard`
  std::string method;  // "GET", "POST", "PUT" or "DELETE"
  HeaderLines headers;
  std::optional<std::string> body;
  HopGuard guard = HopGuard::ApiAllowlist;
  // The end of the whole exchange (every hop, the head and the whole body); none: no limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The caller's request must not be repeated (its method is not idempotent, whatever `method`
  // goes on the wire): it goes out on a connection of its own, as a POST always does.
  bool once = false;
};

struct ResponseHead {
  long status = 0;
  HeaderLines headers;  // in the order received; values without surrounding blanks
};

struct TransferHandlers {
  // The head of the final response (after the redirects). Answer false to stop before its body.
  std::function<bool(const ResponseHead&)> on_head;
  // Each piece of the body as the connection delivers it. Answer false to stop.
  std::function<bool(std::string_view)> on_body;
  // Asked about once a second while the exchange runs; answer false to stop. May be empty.
  std::function<bool()> keep_going;
};

enum class TransferEnd {
  Complete,     // the whole body has arrived
  Stopped,      // a handler asked to stop
  BuildFailed,  // no client could be made
  SendFailed,   // no final response head
  ReadFailed,   // the head arrived, the body failed
};

struct TransferOutcome {
  TransferEnd end = TransferEnd::Complete;
  std::string error;  // the client's text for the three failures
};

// Runs the exchange, blocking the calling thread until it ends. An exchange with the API hosts may
// go out on a connection that an earlier one left open, unless it must reach the server at most
// once (a POST, or `once`): that one goes out on a new connection, which it closes at its end. A
// public-address exchange always connects anew.
TransferOutcome run_transfer(TransferRequest request, const TransferHandlers& handlers);

// The proxy that the environment names for a request to `url` (https_proxy, HTTPS_PROXY,
// all_proxy, ALL_PROXY; no_proxy and NO_PROXY exempt hosts); empty when none is in use.
std::string environment_proxy_for(const Url& url);

}  // namespace vhx
