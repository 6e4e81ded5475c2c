#pragma once
// Web content in the engine's sandbox (bubblewrap, a D-Bus proxy, seccomp).

#include <webkit2/webkit2.h>

#include <expected>
#include <string>

namespace korvel::gtk {

// Turns the sandbox on for every web process that `context` starts, adding
// nothing to what the engine lets them see. Fails, saying why, where the
// sandbox cannot start here: the engine would then run pages unconfined or
// not at all. Call before the context's first web view.
std::expected<void, std::string> confine_web_content(WebKitWebContext* context);

}  // namespace korvel::gtk
