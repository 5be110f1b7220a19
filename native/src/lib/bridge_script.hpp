// The script the shell places in every page of its own origin before the page's own scripts run.
#pragma once
#include <string>

namespace vhx {

// The bridge script for the web view of one window: defines window.__VHX__ (invoke, listen,
// the window's label, whether the page was reloaded after its web process was lost) and the
// drag regions of frameless windows.
std::string bridge_script(const std::string& window_label, bool restarted = false);

}  // namespace vhx
