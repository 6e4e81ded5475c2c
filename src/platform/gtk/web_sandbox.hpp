#pragma once
// Web content in the engine's sandbox (bubblewrap, a D-Bus proxy, seccomp).

#include <webkit2/webkit2.h>

#include <expected>
#include <string>
#include <thread>

namespace korvel::gtk {

class WebSandbox {
 public:
  // Starts finding out whether bubblewrap can make the namespaces a web
  // process gets, on a thread of its own, so that the check runs while the
  // toolkit starts and its start costs the UI thread nothing.
  WebSandbox();

  // Turns the sandbox on for every web process that `context` starts, adding
  // nothing to what the engine lets them see. Fails, saying why, where the
  // sandbox cannot start here: the engine would then run pages unconfined or
  // not at all. Call before the context's first web view.
  std::expected<void, std::string> confine(WebKitWebContext* context);

 private:
  std::string check_failure_;  // bubblewrap's, once the check has been joined
  std::jthread check_;
};

}  // namespace korvel::gtk
