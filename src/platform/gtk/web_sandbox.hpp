#pragma once
// Web content in the engine's sandbox (bubblewrap, a D-Bus proxy, seccomp).

#include <webkit2/webkit2.h>

#include <expected>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {

class WebSandbox {
 public:
  // Starts finding out whether bubblewrap can make the namespaces a web
  // process gets, so that the check runs while the toolkit starts.
  WebSandbox();

  // Turns the sandbox on for every web process that `context` starts, adding
  // nothing to what the engine lets them see. Fails, saying why, where the
  // sandbox cannot start here: the engine would then run pages unconfined or
  // not at all. Call before the context's first web view.
  std::expected<void, std::string> confine(WebKitWebContext* context);

 private:
  GObjectPtr<GSubprocess> check_;
  std::string check_failure_;  // set when the check could not even start
};

}  // namespace korvel::gtk
