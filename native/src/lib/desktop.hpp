// Desktop integration commands: credentials, links, bookmarks, screen capture.
#pragma once
#include "core.hpp"

namespace vhx {

Outcome get_credential(const std::string& key);
Outcome store_credential(const std::string& key, const std::string& value);
Outcome delete_credential(const std::string& key);
Outcome oidc_open_browser(const std::string& url);
Outcome open_external_url(const std::string& url);
Outcome take_screenshot();
Outcome read_browser_bookmarks();

}  // namespace vhx
