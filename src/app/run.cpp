#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/shell.hpp"
#include "settings/settings.hpp"

namespace korvel::app {
namespace {

constexpr int kStartFailure = 101;
constexpr std::size_t kSettingsStack = 8 * 1024 * 1024;

int stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return kStartFailure;
}

// Builds the settings on a thread of their own with an 8 MiB stack.
std::expected<std::optional<settings::AppSettings>, std::string> build_settings_on_thread() {
  struct Job {
    std::optional<settings::AppSettings> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kSettingsStack);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
          auto* j = static_cast<Job*>(data);
          try {
            j->result = settings::build_app_settings();
          } catch (const std::exception&) {
            j->result.reset();
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

int run(platform::Backend backend) {
  platform::Application& app = *backend.app;

  auto built = build_settings_on_thread();
  if (!built) return stop("unable to create thread with 8MiB stack: " + built.error());
  if (!*built) return stop("failed to create the application settings");
  const settings::AppSettings& s = **built;

  if (auto ok = app.build(s); !ok) return stop("error while running Korvel desktop: " + ok.error());

  platform::AppHandlers handlers;
  handlers.on_ready = [&]() -> std::expected<void, std::string> {
    for (const auto& w : s.windows) {
      if (!w.create_at_start) continue;
      auto url = settings::resolve_page(s.service_url, w.page);
      if (!url) return std::unexpected("invalid page address for window `" + w.label + "`");
      if (auto created = app.create_window({w, url->str()}); !created)
        return std::unexpected(created.error());
    }
    if (!backend.tray) return std::unexpected(std::string("no tray host"));
    return build_tray(app, *backend.tray, s);
  };

  auto status = app.run(std::move(handlers));
  if (!status) return stop("Failed to setup app: " + status.error());
  return *status;
}

}  // namespace korvel::app
