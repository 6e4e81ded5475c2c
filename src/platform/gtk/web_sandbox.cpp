// Web content confined in the engine's sandbox.
#include "platform/gtk/web_sandbox.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {
namespace {

// Where the engine starts its sandbox's helpers from: it looks nowhere else.
constexpr const char* kBwrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// The first line of what a helper wrote, as its reason.
std::string first_line(const char* text) {
  std::string_view line = text ? text : "";
  line = line.substr(0, line.find('\n'));
  return std::string(line.empty() ? "no reason given" : line);
}

// Where the engine uses no bubblewrap and, without a working flatpak-spawn,
// starts web processes unconfined without a word.
std::string engine_uses_no_bubblewrap() {
  if (g_getenv("SNAP") && g_getenv("SNAP_NAME") && g_getenv("SNAP_REVISION"))
    return "SNAP, SNAP_NAME and SNAP_REVISION mark this as a snap, where the engine uses no "
           "bubblewrap";
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS))
    return "/.flatpak-info marks this as a Flatpak, where the engine uses no bubblewrap";
  return {};
}

bool sandbox_switched_off() {
  const char* off = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return off && std::strcmp(off, "1") == 0;
}

// Tried the way the engine's own check inside containers does. Empty when
// bubblewrap made the namespaces; otherwise why not.
std::string bubblewrap_check() {
  const char* argv[] = {
      kBwrap,          "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
      "--unshare-all", "--die-with-parent", "true", nullptr};
  GErrorPtr error;
  const GObjectPtr<GSubprocess> check(g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      out(error)));
  if (!check)
    return std::string("cannot run ") + kBwrap + " (package bubblewrap): " + error->message;
  GCharPtr stderr_text;
  const bool waited = g_subprocess_communicate_utf8(check.get(), nullptr, nullptr, nullptr,
                                                    out(stderr_text), out(error));
  if (!waited) return std::string("cannot wait for ") + kBwrap + ": " + error->message;
  if (!g_subprocess_get_successful(check.get())) return first_line(stderr_text.get());
  return {};
}

}  // namespace

// GLib's spawning forks the whole program and waits until the child has
// started bubblewrap: on a thread of its own, that is off the UI thread.
WebSandbox::WebSandbox() {
  if (sandbox_switched_off()) return;
  check_ = std::jthread([this] { check_failure_ = bubblewrap_check(); });
}

std::expected<void, std::string> WebSandbox::confine(WebKitWebContext* context) {
  // The engine's own switch for running without its sandbox wins over the
  // program's request; whoever set it is told what it means.
  if (sandbox_switched_off()) {
    std::fprintf(stderr,
                 "korvel: warning: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 is set: web pages "
                 "run unconfined, with the user's rights\n");
  } else {
    if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE))
      return std::unexpected(std::string("the web engine's sandbox cannot start: ") + kDbusProxy +
                             " is missing (package xdg-dbus-proxy)");
    std::string failure = engine_uses_no_bubblewrap();
    if (check_.joinable()) check_.join();
    if (failure.empty()) failure = check_failure_;
    if (!failure.empty())
      return std::unexpected("the web engine's sandbox cannot start (" + failure +
                             "); Korvel shows no web page unconfined");
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return {};
}

}  // namespace korvel::gtk
