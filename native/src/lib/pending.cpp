// Commands whose implementation has not landed yet answer a plain error.
// Each entry leaves this file when its real implementation lands.
#include "desktop.hpp"
#include "sql.hpp"

namespace vhx {
namespace {
Outcome unavailable(const char* name) { return fail(std::string(name) + " is not available in this build"); }
}  // namespace

Outcome get_credential(const std::string&) { return unavailable("get_credential"); }
Outcome store_credential(const std::string&, const std::string&) { return unavailable("store_credential"); }
Outcome delete_credential(const std::string&) { return unavailable("delete_credential"); }
Outcome oidc_open_browser(const std::string&) { return unavailable("oidc_open_browser"); }
Outcome open_external_url(const std::string&) { return unavailable("open_external_url"); }
Outcome take_screenshot() { return unavailable("take_screenshot"); }
Outcome read_browser_bookmarks() { return unavailable("read_browser_bookmarks"); }

void sql_invoke(const std::string& cmd, const Json&, std::function<void(Outcome)> done) {
  done(unavailable("plugin:sql"));
}

}  // namespace vhx
