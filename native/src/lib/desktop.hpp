// Desktop integration commands: credentials, links, bookmarks, screen capture, tray tooltip.
#pragma once
#include "core.hpp"

namespace vhx {

struct Shell;

Outcome get_credential(const std::string& key);
Outcome store_credential(const std::string& key, const std::string& value);
Outcome delete_credential(const std::string& key);
// Connects to the Secret Service and opens its transfer session, which the credential calls then
// share; a failure is left to the first call to report.
void open_credential_store();
Outcome oidc_open_browser(const std::string& url);
Outcome open_external_url(const std::string& url);
Outcome take_screenshot();
Outcome read_browser_bookmarks();
// Sets the tooltip of the tray icon "main-tray" when the shell has one.
Outcome update_tray_tooltip(Shell* shell, const std::string& text);

}  // namespace vhx
