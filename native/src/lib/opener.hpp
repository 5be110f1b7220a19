// Opening links on the desktop: programs are started without a shell, links go to xdg-open.
// The desktop commands and the shell (its "open" command, followed links, window.open) both
// open links through here.
#pragma once
#include "core.hpp"

namespace vhx {

// Starts a program with arguments, no shell, detached. Fails with the reason.
Outcome spawn_detached(const std::vector<std::string>& argv);

// Hands the URL text, as given, to the desktop's default handler (xdg-open). The caller has
// checked the URL; fails with the reason the program could not be started.
Outcome open_with_desktop(const std::string& url);

// The shell's opener: http, https and mailto links only, then open_with_desktop.
Outcome open_external_link(const std::string& url);

}  // namespace vhx
