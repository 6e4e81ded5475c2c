#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "app/data_not_kept.hpp"
#include "app/downloads.hpp"
#include "app/page_recovery.hpp"
#include "app/program_facilities.hpp"
#include "app/tray_and_mini.hpp"
#include "bridge/bridge.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/page_loads.hpp"
#include "facilities/event/event_facility.hpp"
#include "platform/entropy.hpp"
#include "platform/notification_hand_over.hpp"
#include "settings/settings.hpp"
#include "support/rate_limited_log.hpp"
#include "support/task_pool.hpp"

namespace korvel::app {
namespace {

constexpr std::size_t kSettingsStack = 8 * 1024 * 1024;
constexpr std::string_view kRunFailed = "error while running Korvel desktop: ";
constexpr std::string_view kSetupFailed = "Failed to setup app: ";

int stop(std::string_view prefix, const std::string& message) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), message.c_str());
  std::fflush(stderr);
  return kStartFailure;
}

// The settings, built on a thread of their own with an 8 MiB stack.
// That stack is the same whatever limit (ulimit -s) the program started with.
std::expected<settings::AppSettings, std::string> read_settings() {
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
  if (rc != 0)
    return std::unexpected("unable to create thread with 8MiB stack: " +
                           std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected(std::string("failed to create the application settings"));
  return std::move(*job.result);
}

// What the program is made of once the toolkit is up, and what it does with
// the toolkit's reports; lives until the loop has ended.
class Program {
 public:
  Program(platform::Backend& backend, const settings::AppSettings& s, std::string invoke_key)
      : backend_(backend),
        app_(*backend.app),
        s_(s),
        loads_(app_),
        route_(std::make_shared<bridge::AnswerRoute>(app_, loads_)),
        recoveries_(app_, s.service_url, support::RateLimitedLog::shared()),
        bridge_(s.service_url, bridge::build_permission_table(), std::move(invoke_key)),
        desktop_(*backend.notifications, support::TaskPool::shared()),
        downloads_(
            s, *backend.directories,
            [this](platform::DesktopNotification notice) { desktop_.hand_over(std::move(notice)); },
            support::RateLimitedLog::shared()) {
    bridge_.set_route(route_);
  }

  // The facilities, then the program's own command.
  std::expected<void, std::string> add_facilities() {
    auto made = make_program_facilities({s_, app_, loads_, *backend_.directories, desktop_,
                                         *backend_.launcher, support::TaskPool::shared(),
                                         backend_.runtime_version});
    if (!made) return std::unexpected(made.error());
    events_ = made->events;
    for (auto& facility : made->all) bridge_.register_facility(std::move(facility));
    bridge_.set_own_command_handler(
        [this](std::string_view name, const bridge::Call&, const bridge::Resolver& resolver) {
          if (name != "open_mini_window") return false;
          if (auto opened = open_mini_window(app_, s_); opened) {
            resolver.resolve(nullptr);
          } else {
            resolver.reject(opened.error());
          }
          return true;
        });
    // A page that goes away takes its listeners and held channel messages along.
    loads_.on_forget([events = events_, channels = bridge_.channels()](const std::string& label) {
      events->forget_page(label);
      channels->discard(label);
    });
    return {};
  }

  // Runs the loop, which opens the windows and then the tray, until the
  // program ends; returns its exit status.
  int run() {
    auto status = app_.run(handlers());
    if (!status) return stop(kSetupFailed, status.error());
    if (tray_error_) return stop(kSetupFailed, *tray_error_);
    // A start that handed over to the running program ends as a quit does.
    return status->value_or(kExitOk);
  }

 private:
  platform::AppHandlers handlers() {
    platform::AppHandlers h;
    h.page_scripts = [this](const std::string& label) { return bridge_.page_scripts(label); };
    h.on_ready = [this] { return open_windows(); };
    h.on_page_message = [this](platform::PageMessage message) { page_message(std::move(message)); };
    h.on_page_load = [this](const std::string& label, const platform::PageLoadEvent& event) {
      loads_.page_load(label, event);
      if (auto page = loads_.current(label)) recoveries_.showing(label, page->url);
      recoveries_.page_load(label, event);
    };
    h.on_load_failed = [this](const std::string& label, const platform::LoadFailure& failure) {
      return recoveries_.load_failed(label, failure);
    };
    h.on_web_process_ended = [this](const std::string& label,
                                    const platform::WebProcessEnded& ended) {
      // The page ends first: nothing meant for it reaches the page loaded next.
      loads_.web_process_ended(label);
      recoveries_.web_process_ended(label, ended);
    };
    h.on_system_event = [this](platform::SystemEvent event) { recoveries_.system_event(event); };
    h.on_screen_reader_started = [this] { recoveries_.replace_web_processes(); };
    h.on_window_event = [this](const std::string& label, const platform::WindowEvent& event) {
      window_event(label, event);
    };
    h.on_activated_again = [this] { show_main_window(app_); };
    h.on_download = [this](const std::string& label, const platform::DownloadRequest& request) {
      return downloads_.plan(label, loads_.current(label), request);
    };
    h.on_download_ended = [this](std::uint64_t id, const platform::DownloadEnd& end) {
      downloads_.ended(id, end);
    };
    // Told once, at start: the program goes on, as a browser does in a
    // private window, rather than refuse to show the service.
    h.on_data_not_kept = [this](const std::string& directory, const std::string& why) {
      const std::string line = data_not_kept_line(directory, why);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
      desktop_.hand_over(data_not_kept_notice(s_.identifier, directory));
    };
    return h;
  }

  // The windows the settings create at start; the tray once the web engine
  // has started, so the main page comes first.
  std::expected<void, std::string> open_windows() {
    for (const auto& w : s_.windows) {
      if (!w.create_at_start) continue;
      auto url = settings::resolve_page(s_.service_url, w.page);
      if (!url) return std::unexpected("invalid page address for window `" + w.label + "`");
      if (auto created = app_.create_window({w, url->str()}); !created)
        return std::unexpected(created.error());
    }
    app_.post_when_idle([this] { add_tray(); });
    return {};
  }

  void add_tray() {
    auto built = backend_.tray ? build_tray(app_, *backend_.tray, s_)
                               : std::unexpected(std::string("no tray host"));
    if (!built) {
      tray_error_ = built.error();
      app_.exit(kStartFailure);
    }
  }

  void page_message(platform::PageMessage message) {
    // Only a page that has committed can have sent it.
    if (auto page = loads_.current(message.label)) bridge_.receive(message, *page);
  }

  void window_event(const std::string& label, const platform::WindowEvent& event) {
    events_->window_event(label, event);
    if (!std::holds_alternative<platform::window_events::Destroyed>(event)) return;
    loads_.window_destroyed(label);
    recoveries_.closed(label);
    // The tray does not keep the program alive: the last window ends it.
    const auto open = app_.window_labels();
    if (open.empty() || (open.size() == 1 && open.front() == label)) app_.exit(kExitOk);
  }

  platform::Backend& backend_;
  platform::Application& app_;
  const settings::AppSettings& s_;
  bridge::PageLoads loads_;
  std::shared_ptr<bridge::AnswerRoute> route_;
  PageRecoveries recoveries_;
  bridge::Bridge bridge_;
  // The pages' alerts and the downloads' notices, numbered together.
  platform::NotificationHandOver desktop_;
  Downloads downloads_;
  facilities::EventFacility* events_ = nullptr;  // owned by bridge_
  std::optional<std::string> tray_error_;
};

}  // namespace

int run(platform::Backend backend) {
  auto settings = read_settings();
  if (!settings) return stop("", settings.error());
  if (auto built = backend.app->build(*settings); !built) return stop(kRunFailed, built.error());
  auto key = bridge::make_invoke_key(platform::fill_random);
  if (!key) return stop(kRunFailed, key.error());
  Program program(backend, *settings, std::move(*key));
  if (auto added = program.add_facilities(); !added) return stop(kRunFailed, added.error());
  return program.run();
}

}  // namespace korvel::app
