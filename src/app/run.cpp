#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>
#include <memory>
#include <optional>
#include <variant>

#include "app/page_recovery.hpp"
#include "app/tray_and_mini.hpp"
#include "facilities/app/app_facility.hpp"
#include "bridge/bridge.hpp"
#include "facilities/event/event_facility.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/outbox.hpp"
#include "bridge/page_loads.hpp"
#include "bridge/answer_script.hpp"
#include "facilities/path/path_facility.hpp"
#include "support/task_pool.hpp"
#include "facilities/webview/webview_facility.hpp"
#include "facilities/window/window_facility.hpp"
#include "platform/entropy.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "settings/settings.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::app {
namespace {

constexpr std::size_t kSettingsStack = 8 * 1024 * 1024;

// The page load whose message the UI thread is handling, and the answer that
// goes back with that message.
struct Replying {
  const std::string& webview_label;
  std::uint64_t load;
  std::optional<std::string> text;
};
thread_local Replying* replying = nullptr;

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

// A facility registered with the assembly, set up once the settings exist.
using FacilityFactory = std::function<std::expected<std::unique_ptr<bridge::Facility>, std::string>(
    const settings::AppSettings&)>;

int run(platform::Backend backend) {
  platform::Application& app = *backend.app;
  support::TaskPool& pool = support::TaskPool::shared();

  // The assembly, in order: the page services, the command dispatcher, the
  // setup step.
  std::vector<FacilityFactory> facilities;
  facilities.push_back([&](const settings::AppSettings& s)
                           -> std::expected<std::unique_ptr<bridge::Facility>, std::string> {
    return std::make_unique<facilities::NotificationFacility>(s, *backend.notifications, pool);
  });
  facilities.push_back([&](const settings::AppSettings&)
                           -> std::expected<std::unique_ptr<bridge::Facility>, std::string> {
    auto shell = facilities::LinkOpenerFacility::create(*backend.launcher, pool);
    if (!shell) return std::unexpected(shell.error());
    return std::move(*shell);
  });
  const settings::AppSettings* current = nullptr;
  bridge::Bridge::OwnCommandHandler dispatcher =
      [&](std::string_view name, const bridge::Call&, const bridge::Resolver& resolver) {
        if (name != "open_mini_window") return false;
        if (auto opened = open_mini_window(app, *current); opened) {
          resolver.resolve(nullptr);
        } else {
          resolver.reject(opened.error());
        }
        return true;
      };
  std::function<std::expected<void, std::string>(const settings::AppSettings&)> setup =
      [&](const settings::AppSettings& s) -> std::expected<void, std::string> {
    if (!backend.tray) return std::unexpected(std::string("no tray host"));
    return build_tray(app, *backend.tray, s);
  };

  auto built = build_settings_on_thread();
  if (!built) return stop("unable to create thread with 8MiB stack: " + built.error());
  if (!*built) return stop("failed to create the application settings");
  const settings::AppSettings& s = **built;
  current = &s;

  // Building the application: the toolkit, the bridge, then the registered
  // facilities in the order of registration.
  if (auto ok = app.build(s); !ok) return stop("error while running Korvel desktop: " + ok.error());
  auto key = bridge::make_invoke_key(platform::fill_random);
  if (!key) return stop("error while running Korvel desktop: " + key.error());
  bridge::PageLoads loads(app);
  PageRecoveries recoveries(app, loads, s.service_url, support::RateLimitedLog::shared());
  bridge::Bridge bridge(s.service_url, bridge::build_permission_table(), std::move(*key));
  // The toolkit's built-in facilities come first.
  bridge.register_facility(std::make_unique<facilities::PathFacility>(s.identifier, *backend.directories));
  auto events_owned = std::make_unique<facilities::EventFacility>(loads);
  facilities::EventFacility& events = *events_owned;
  bridge.register_facility(std::move(events_owned));
  bridge.register_facility(std::make_unique<facilities::WindowFacility>(app));
  bridge.register_facility(std::make_unique<facilities::WebviewFacility>(app, s.service_url));
  bridge.register_facility(std::make_unique<facilities::AppFacility>(s, backend.runtime_version));
  for (auto& make : facilities) {
    auto facility = make(s);
    if (!facility) return stop("error while running Korvel desktop: " + facility.error());
    bridge.register_facility(std::move(*facility));
  }
  bridge.set_own_command_handler(dispatcher);
  // A page that goes away takes its listeners and held channel messages along.
  loads.on_forget([&events, channels = bridge.channels()](const std::string& webview_label) {
    events.forget_webview(webview_label);
    channels->discard(webview_label, webview_label);
  });
  // Answers may come from any thread; pages are touched only on the UI thread.
  // Answers that pile up before the UI thread gets to them go to each page
  // as one script: every evaluation is a round trip to the web process.
  auto outbox = std::make_shared<bridge::Outbox>();
  bridge.set_script_sink([&app, &loads, outbox](const std::string&,
                                                const std::string& webview_label,
                                                std::uint64_t load, std::string script) {
    if (outbox->add(webview_label, load, script)) {
      app.post([&loads, outbox] {
        for (auto& [page, batch] : outbox->take()) loads.evaluate(page.first, page.second, std::move(batch));
      });
    }
  });

  std::optional<std::string> setup_error;
  // An answer given while its call's message is being handled goes back with
  // the message: no script for the page to compile and no trip through the
  // loop. Only while nothing sent to that page earlier still waits in the
  // outbox, so answers keep their order; the reply reaches only the document
  // that sent the message.
  bridge.set_answer_sink([outbox](const std::string& webview_label, std::uint64_t load,
                                  std::uint32_t callback, std::uint32_t error,
                                  const bridge::Answer& answer) {
    Replying* r = replying;
    if (r == nullptr || r->text || r->webview_label != webview_label || r->load != load ||
        !outbox->empty())
      return false;
    r->text = bridge::answer_reply(callback, error, answer);
    return true;
  });

  platform::AppHandlers handlers;
  handlers.page_scripts = [&bridge](const std::string& label) {
    return bridge.page_scripts(label, label);
  };
  handlers.on_page_message = [&bridge, &loads](platform::PageMessage message) {
    // Only a page that has committed can have sent it.
    auto page = loads.current(message.webview_label);
    if (!page) return;
    // During a navigation, answers wait to learn which document they are for.
    if (!message.reply || page->navigating) return bridge.receive(message, *page);
    Replying r{message.webview_label, page->load, std::nullopt};
    replying = &r;
    bridge.receive(message, *page);
    replying = nullptr;
    if (r.text) message.reply(std::move(*r.text));
  };
  handlers.on_page_load = [&loads, &recoveries](const std::string& label,
                                                 const platform::PageLoadEvent& event) {
    loads.page_load(label, label, event);
    recoveries.page_load(label, event);
  };
  handlers.on_load_failed = [&recoveries](const std::string& label,
                                          const platform::LoadFailure& failure) {
    return recoveries.load_failed(label, failure);
  };
  handlers.on_web_process_ended = [&recoveries](const std::string& label,
                                                const platform::WebProcessEnded& ended) {
    recoveries.web_process_ended(label, ended);
  };
  handlers.on_system_event = [&recoveries](platform::SystemEvent event) {
    recoveries.system_event(event);
  };
  handlers.on_window_event = [&events, &loads, &recoveries, &app](
                                 const std::string& label, const platform::WindowEvent& event) {
    events.window_event(label, event);
    if (!std::holds_alternative<platform::window_events::Destroyed>(event)) return;
    loads.closed(label);
    recoveries.closed(label);
    // The tray does not keep the program alive: the last window ends it.
    const auto open = app.window_labels();
    if (open.empty() || (open.size() == 1 && open.front() == label)) app.exit(kExitOk);
  };
  handlers.on_activated_again = [&app] { show_main_window(app); };
  handlers.on_ready = [&]() -> std::expected<void, std::string> {
    for (const auto& w : s.windows) {
      if (!w.create_at_start) continue;
      auto url = settings::resolve_page(s.service_url, w.page);
      if (!url) return std::unexpected("invalid page address for window `" + w.label + "`");
      if (auto created = app.create_window({w, url->str()}); !created)
        return std::unexpected(created.error());
    }
    // The rest waits for the web engine's start-up: the main page comes first.
    app.post_when_idle([&] {
      if (auto done = setup(s); !done) {
        setup_error = done.error();
        app.exit(kStartFailure);
      }
    });
    return {};
  };

  auto status = app.run(std::move(handlers));
  if (!status) return stop("Failed to setup app: " + status.error());
  if (setup_error) return stop("Failed to setup app: " + *setup_error);
  // A start that handed over to the running program ends as a quit does.
  return status->value_or(kExitOk);
}

}  // namespace korvel::app
