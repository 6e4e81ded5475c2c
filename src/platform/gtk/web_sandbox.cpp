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

// Whether bubblewrap can make the namespaces a web process gets, tried the
// way the engine's own check inside containers does.
std::expected<void, std::string> try_bwrap() {
  const char* argv[] = {kBwrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                        "--unshare-all", "--die-with-parent", "true", nullptr};
  gchar* errors = nullptr;
  gint status = 0;
  GError* raw = nullptr;
  const bool spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                    G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                                    &errors, &status, &raw);
  GErrorPtr error(raw);
  GCharPtr stderr_text(errors);
  if (!spawned) return std::unexpected(std::string("cannot run ") + kBwrap + " (package bubblewrap): " +
                           error->message);
  if (!g_spawn_check_wait_status(status, nullptr))
    return std::unexpected(first_line(stderr_text.get()));
  return {};
}

}  // namespace

std::expected<void, std::string> confine_web_content(WebKitWebContext* context) {
  // The engine's own switch for running without its sandbox wins over the
  // program's request; whoever set it is told what it means.
  if (const char* off = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
      off && std::strcmp(off, "1") == 0) {
    std::fprintf(stderr,
                 "korvel: warning: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 is set: web pages "
                 "run unconfined, with the user's rights\n");
  } else {
    if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE))
      return std::unexpected(std::string("the web engine's sandbox cannot start: ") + kDbusProxy +
                             " is missing (package xdg-dbus-proxy)");
    if (auto tried = try_bwrap(); !tried)
      return std::unexpected("the web engine's sandbox cannot start (" + tried.error() +
                             "); Korvel shows no web page unconfined");
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return {};
}

}  // namespace korvel::gtk
