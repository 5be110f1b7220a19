// Commands whose implementation has not landed yet answer a plain error.
// Each entry leaves this file when its real implementation lands.
#include "net.hpp"

namespace vhx {
namespace {
Outcome unavailable(const char* name) { return fail(std::string(name) + " is not available in this build"); }
}  // namespace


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
