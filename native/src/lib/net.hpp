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

// Reads the `req` argument. On failure answers the reason in the JSON reader's wording
// (the bridge wraps it in its invalid-args text).
std::optional<std::string> decode_api_request(const Json& value, ApiRequest& out);

Outcome http_request(const ApiRequest& req);
Outcome fetch_public_url(const std::string& url);
// Runs until the stream has ended; the answer travels as events through `emit`.
Outcome stream_chat_request(const EmitFn& emit, const ApiRequest& req);
Outcome abort_chat_stream();

}  // namespace vhx
