// Network commands: allowlisted requests, public fetches and the streamed chat request.
#pragma once
#include "core.hpp"

#include <utility>

namespace vhx {

struct ApiRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// Reads the `req` argument, moving its texts out of `value` (what is left of it is of no use).
// On failure answers the reason in the JSON reader's wording (the bridge wraps it in its
// invalid-args text).
std::optional<std::string> decode_api_request(Json&& value, ApiRequest& out);

// The host guards, decided on the URL as the WHATWG URL Standard parses it.
// https and one of the seven API hosts (whole, lower-cased names).
bool is_allowed_api_url(std::string_view url);
// https and a host that is not loopback, private, link-local, multicast or a local name.
bool is_public_https_url(std::string_view url);

// The response-header map: lower-case names; only values of visible ASCII and tabs; the last
// such value of a name wins.
Json collect_response_headers(const std::vector<std::pair<std::string, std::string>>& lines);
// {"status":..,"body":..,"headers":{..}} in that order.
std::string serialize_http_result(long status, const std::string& body, const Json& headers);

// The request is handed over: its body goes on to the connection as it is.
Outcome http_request(ApiRequest req);
Outcome fetch_public_url(const std::string& url);
// Runs until the stream has ended; the answer travels as events through `emit`.
Outcome stream_chat_request(const EmitFn& emit, ApiRequest req);
Outcome abort_chat_stream();

}  // namespace vhx
