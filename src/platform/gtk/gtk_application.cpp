// The GTK application: the main loop and the work posted to it, one
// instance per session, the cookie store, the system's reports and the tray.
#include "platform/make_backend.hpp"

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "platform/data_directory.hpp"
#include "platform/gtk/activation.hpp"
#include "platform/gtk/appearance.hpp"
#include "platform/gtk/display_backend.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/fdo_notifications.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/opener_commands.hpp"
#include "platform/gtk/render_mode.hpp"
#include "platform/gtk/screen_reader.hpp"
#include "platform/gtk/signals.hpp"
#include "platform/gtk/sni_tray.hpp"
#include "platform/gtk/web_memory.hpp"
#include "platform/gtk/web_sandbox.hpp"
#include "platform/gtk/window_events.hpp"
#include "platform/gtk/window_icons.hpp"
#include "platform/gtk/window_state.hpp"
#include "platform/gtk/xdg_directories.hpp"
#include "platform/process_launcher.hpp"
#include "platform/toolkit_application.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::gtk {
namespace {

// What a web process may use, in MiB: the most allowed, 2 GiB. Measured
// resident under Xvfb, the demo board takes about 265 MiB and a 10,000-row
// quote table updated every second about 650 MiB; with the mini window's
// page in the same process, some 800 MiB. This leaves two and a half times
// that, for pages that grow over a day without leaking. A page that grows
// past it has a leak: it is ended (WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
// and loaded again. The engine's earlier thresholds, a third and a half of
// it, make it give back caches first, well above what those pages use.
constexpr guint kMemoryLimitMiB = 2048;
// How often each web process measures itself, in seconds. At the engine's
// 30 s a fast leak runs gigabytes past the limit; at 5 s a page growing
// 32 MiB/s is ended at most 160 MiB past it, and one growing 128 MiB/s
// below 3 GiB. Each measurement reads the process's whole smaps, some
// 5-10 ms of its main thread: at 2 s, that was most of what an idle page
// cost beyond the bare engine's.
constexpr double kMemoryPollSeconds = 5.0;
// The same 2 GiB bounds all pages together: every window a page opens is a
// web process of its own, with the engine's ceiling of its own. The
// program measures its web processes (their statm, far cheaper than the
// engine's smaps) every 2 s and ends the largest while they use more
// together; each comes back like a crashed one. A single process past the
// limit is past it for the sum too, so it is ended within 2 s as well.
constexpr std::uint64_t kAllPagesMemoryLimit = std::uint64_t{kMemoryLimitMiB} << 20;
constexpr guint kAllPagesPollSeconds = 2;
static_assert(kAllPagesPollSeconds <= kMemoryPollSeconds);

using MemoryPressureSettingsPtr =
    Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

MemoryPressureSettingsPtr memory_ceiling() {
  MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), kMemoryLimitMiB);
  // Ended at the limit itself.
  webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 1.0);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), kMemoryPollSeconds);
  return settings;
}

class GtkApp final : public platform::ToolkitApplication<GtkWindowHandle>,
                     public platform::TrayHost,
                     private WindowHost {
 public:
  ~GtkApp() override = default;

  std::expected<void, std::string> build(const settings::AppSettings& s) override {
    // The identifier names the windows' class (X11) and app id (Wayland), so
    // the desktop files them under the launcher of the same name.
    g_set_prgname(s.identifier.c_str());
    LaunchTokens launch = take_launch_tokens();  // before GTK takes its own
    WebSandbox sandbox;  // bubblewrap's check runs while GTK starts
    composite_ = choose_compositing(RenderProbe::current()) == Compositing::Engine;
    // GNOME's mutter and Plasma's KWin keep the mini window above only for an
    // X11 client.
    if (const auto backends = display_backends()) gdk_set_allowed_backends(backends->c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
      return std::unexpected(std::string("failed to initialize GTK: cannot open display"));
    }
    gdk_set_program_class(s.identifier.c_str());
    adopt_launch_token(launch);
    follow_portal_appearance();
    // A context of the program's own rather than the engine's default, so
    // that what only a context's construction takes can be given: the
    // ceiling of each web process. Its data and caches stay where the
    // default context keeps them (the program's name under the user's data
    // and cache directories).
    const auto ceiling = memory_ceiling();
    context_.reset(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", ceiling.get(), nullptr)));
    // Before the first web view: pages from anywhere run confined or not at all.
    if (auto confined = sandbox.confine(context_.get()); !confined)
      return std::unexpected(confined.error());
    downloads_.watch(context_.get());
    if (g_application_id_is_valid(s.identifier.c_str())) {
      instance_.reset(new_single_instance(s.identifier.c_str(), std::move(launch)));
      connect<&GtkApp::on_activate>(instance_.get(), signals::kActivate, this);
    }
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    icon_ = s.icon;
    identifier_ = s.identifier;
    return {};
  }

  void post(std::function<void()> work) override {
    bool schedule = false;
    {
      std::lock_guard lock(queue_mutex_);
      schedule = queue_.empty();
      queue_.push_back(std::move(work));
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
  }

  void post_when_idle(std::function<void()> work) override {
    idle_.work.push_back(std::move(work));
    if (!std::exchange(idle_.scheduled, true))
      g_idle_add_full(G_PRIORITY_LOW, &GtkApp::drain_idle, &idle_, nullptr);
  }

  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    struct Timer {
      std::list<SourceId>& timers;
      std::list<SourceId>::iterator source;
      std::function<void()> work;
    };
    auto* timer = new Timer{timers_, timers_.emplace(timers_.end()), std::move(work)};
    timer->source->reset(g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          auto* t = static_cast<Timer*>(data);
          t->source->release();  // GLib removes it as this returns
          t->timers.erase(t->source);
          platform::run_posted_work(t->work);
          return G_SOURCE_REMOVE;
        },
        timer, [](gpointer data) { delete static_cast<Timer*>(data); }));
  }

  void exit(int status) override {
    post([this, status] { quit(status); });
  }

  std::vector<platform::Monitor> monitors() const override { return display_monitors(); }

  std::optional<platform::Monitor> primary_monitor() const override {
    return display_primary_monitor();
  }

  std::expected<platform::PhysicalPosition, std::string> cursor_position() const override {
    return pointer_position();
  }

  std::expected<void, std::string> build_tray(platform::TraySpec spec) override {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (!bus)
      return std::unexpected("cannot reach the session bus: " + std::string(error->message));
    // What a click or a menu item brings forward comes with the token the
    // tray host handed for that click.
    spec.on_event = with_tray_token(std::move(spec.on_event));
    spec.on_menu = with_tray_token(std::move(spec.on_menu));
    auto tray = SniTray::create(bus.get(), std::move(spec));
    if (!tray) return std::unexpected(tray.error());
    tray_ = std::move(*tray);
    return {};
  }

 private:
  bool start_loop() override {
    if (hand_over_to_running_instance()) {
      loop_.reset();
      return false;
    }
    // Only the program that runs opens the store.
    keep_cookies();
    watch_web_memory();
    return true;
  }

  // Once the first pages have had their turn: the network monitor may ask
  // the system bus as it starts, and nothing needs it sooner.
  void after_ready() override {
    post_when_idle([this] {
      watch_system();
      watch_screen_reader();
    });
  }

  void run_loop() override { g_main_loop_run(loop_.get()); }

  void after_loop() override {
    // Work still waiting for an idle loop goes unrun: what it refers to may
    // end with the loop.
    g_source_remove_by_user_data(&idle_);
    idle_ = {};
    timers_.clear();
    memory_poll_.reset();
    if (measuring_ended_) g_cancellable_cancel(measuring_ended_.get());
    unwatch_system();
    screen_reader_.reset();
    downloads_.end();
  }

  // on_destroy unregisters the window.
  void close_at_end(GtkWindowHandle& window) override {
    gtk_widget_destroy(GTK_WIDGET(window.window()));
  }

  void after_windows() override {
    tray_.reset();
    loop_.reset();
  }

  std::expected<std::unique_ptr<GtkWindowHandle>, std::string> make_window(
      const platform::WindowSpec& spec) override {
    GtkWindowHandle* related = spec.related ? windows_.find(*spec.related) : nullptr;
    return gtk::make_window(*this, spec, related ? related->view() : nullptr);
  }

  void open_window(GtkWindowHandle& window, const platform::WindowSpec& spec) override {
    connect_window_events(window.window(), window.view(),
                          [this, label = spec.settings.label](const platform::WindowEvent& e) {
                            if (handlers_.on_window_event) handlers_.on_window_event(label, e);
                          });
    Downloads::watch_view(window.view(), spec.settings.label);
    follow_theme_background(window.view());
    window.load_url(spec.url);
    // After the load has started: the page need not wait for these.
    keep_hidden_page_timers(window.view());
    if (!std::exchange(icons_set_, true)) set_window_icons(icon_);
  }

  const platform::AppHandlers& handlers() const override { return handlers_; }

  WebKitWebContext* web_context() const override { return context_.get(); }

  bool composite() const override { return composite_; }

  void forget(GtkWindowHandle& window) override { windows_.remove(window.label()); }

  std::string take_activation_token() override { return std::exchange(activation_token_, {}); }

  // Runs `handle` with `token` at hand for the window it brings forward.
  template <typename Handle>
  void with_activation_token(std::string token, Handle&& handle) {
    activation_token_ = std::move(token);
    handle();
    activation_token_.clear();
  }

  template <typename... Args>
  std::function<void(Args...)> with_tray_token(std::function<void(Args...)> handler) {
    return [this, handler = std::move(handler)](Args... args) {
      if (!handler) return;
      // The handler may end the tray; the token is taken first.
      with_activation_token(tray_ ? tray_->take_activation_token() : std::string(),
                            [&] { handler(args...); });
    };
  }

  // Started as soon as GTK runs, so that the answer, which nothing waits
  // for, is in before the first window paints.
  void follow_portal_appearance() {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (bus) appearance_ = std::make_unique<PortalAppearance>(bus.get());
  }

  // One instance per session: the name on the session bus says whether the
  // program already runs. If so, it is asked to bring its main window
  // forward and true is answered. Without a bus, every start runs alone.
  bool hand_over_to_running_instance() {
    if (!instance_) return false;
    GErrorPtr error;
    const bool registered = g_application_register(instance_.get(), nullptr, out(error));
    if (!registered || !g_application_get_is_remote(instance_.get())) return false;
    g_application_activate(instance_.get());
    // The call expects no reply; it must leave before the process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(instance_.get()))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    // This start shows no window: end the launcher's busy feedback.
    gdk_notify_startup_complete();
    return true;
  }

  // Cookies go to an SQLite store beside the engine's local storage (the
  // program's data directory), so a login outlasts the program. The engine
  // keeps session cookies out of it and its third-party policy stays. Where
  // the directory cannot be written, the engine keeps both in memory and
  // says nothing of it: the core is told.
  void keep_cookies() {
    GCharPtr directory(g_build_filename(g_get_user_data_dir(), identifier_.c_str(), nullptr));
    if (auto writable = platform::check_writable(directory.get());
        !writable && handlers_.on_data_not_kept)
      handlers_.on_data_not_kept(directory.get(), writable.error());
    GCharPtr file(g_build_filename(directory.get(), "cookies.sqlite", nullptr));
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_.get());
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), file.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  static void on_activate(GApplication* instance, GtkApp* self) {
    if (!self->handlers_.on_activated_again) return;
    self->with_activation_token(activation_token(instance),
                                [self] { self->handlers_.on_activated_again(); });
  }

  void quit(int status) {
    if (!loop_ || !g_main_loop_is_running(loop_.get())) return;
    exit_status_ = status;
    end_loop();
  }

  void end_loop() override {
    if (loop_) g_main_loop_quit(loop_.get());
  }

  static gboolean drain(gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->queue_mutex_);
      batch.swap(self->queue_);
    }
    for (auto& work : batch) platform::run_posted_work(work);
    return G_SOURCE_REMOVE;
  }

  // One item a turn, so whatever became more urgent meanwhile goes first.
  static gboolean drain_idle(gpointer data) {
    auto& idle = *static_cast<IdleQueue*>(data);
    if (idle.work.empty()) {
      idle.scheduled = false;
      return G_SOURCE_REMOVE;
    }
    const std::function<void()> work = std::move(idle.work.front());
    idle.work.pop_front();
    platform::run_posted_work(work);
    if (!idle.work.empty()) return G_SOURCE_CONTINUE;
    idle.scheduled = false;
    return G_SOURCE_REMOVE;
  }

  // A web process the program ends tells of it as a crash: the core hears
  // it went for its memory.
  void watch_web_memory() {
    auto told = std::move(handlers_.on_web_process_ended);
    handlers_.on_web_process_ended =
        [this, told = std::move(told)](const std::string& label, platform::WebProcessEnded ended) {
          if (ended.reason == platform::WebProcessEnded::Reason::Crashed &&
              web_memory_.ended_for_memory(WebMemoryWatch::Clock::now()))
            ended.reason = platform::WebProcessEnded::Reason::MemoryLimit;
          if (told) told(label, ended);
        };
    measuring_ended_.reset(g_cancellable_new());
    memory_poll_.reset(
        g_timeout_add_seconds(kAllPagesPollSeconds, &GtkApp::check_web_memory, this));
  }

  // Reading /proc takes milliseconds on a busy desktop: a worker thread
  // reads it, and the UI thread decides.
  static gboolean check_web_memory(gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (self->measuring_) return G_SOURCE_CONTINUE;  // the last one is still on its way
    self->measuring_ = true;
    GObjectPtr<GTask> task(
        g_task_new(nullptr, self->measuring_ended_.get(), &GtkApp::on_measured, self));
    g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer, GCancellable*) {
      g_task_return_pointer(
          t, new std::vector<WebProcessUse>(web_processes_under(getpid())),
          [](gpointer found) { delete static_cast<std::vector<WebProcessUse>*>(found); });
    });
    return G_SOURCE_CONTINUE;
  }

  static void on_measured(GObject*, GAsyncResult* result, gpointer data) {
    GErrorPtr error;
    std::unique_ptr<std::vector<WebProcessUse>> found(static_cast<std::vector<WebProcessUse>*>(
        g_task_propagate_pointer(G_TASK(result), out(error))));
    // Cancelled: the loop has ended, and `data` may be gone.
    if (!found) return;
    auto* self = static_cast<GtkApp*>(data);
    self->measuring_ = false;
    for (const auto& end : self->web_memory_.check(*found, WebMemoryWatch::Clock::now())) {
      support::RateLimitedLog::shared().write(self->web_memory_.line(end));
      end_process(end.process);
    }
  }

  // By a descriptor of the process, so that a process that took the number
  // of one that ended meanwhile is not the one ended.
  static void end_process(const WebProcessUse& process) {
    const int pidfd = pidfd_open(process.pid, 0);
    if (pidfd < 0) {
      // A kernel without descriptors of processes: the number, checked first.
      if (errno != ESRCH && still_running(process)) kill(process.pid, SIGKILL);
      return;
    }
    if (still_running(process)) pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
    close(pidfd);
  }

  // The web processes that run by now learnt, as they started, which
  // events the accessibility registry's listeners want; nothing later
  // reaches them in the sandbox.
  void watch_screen_reader() {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (!bus) return;
    screen_reader_ = std::make_unique<ScreenReaderWatch>(bus.get(), [this] {
      if (handlers_.on_screen_reader_started) handlers_.on_screen_reader_started();
    });
  }

  // The network's return (GLib's network monitor) and the system's waking
  // (logind on the system bus, where there is one) may make an unreachable
  // service reachable.
  void watch_system() {
    network_monitor_ = g_network_monitor_get_default();
    network_changed_ =
        connect<&GtkApp::on_network_changed>(network_monitor_, signals::kNetworkChanged, this);
    // GLib's NetworkManager monitor (2.74) tells of NetworkManager's changes
    // only through the property.
    network_available_ = connect<&GtkApp::on_network_available>(
        network_monitor_, signals::kNetworkAvailableChanged, this);
    system_bus_wait_.reset(g_cancellable_new());
    g_bus_get(G_BUS_TYPE_SYSTEM, system_bus_wait_.get(), &GtkApp::on_system_bus, this);
  }

  void unwatch_system() {
    for (gulong* handler : {&network_changed_, &network_available_}) {
      if (*handler) g_signal_handler_disconnect(network_monitor_, *handler);
      *handler = 0;
    }
    if (system_bus_wait_) g_cancellable_cancel(system_bus_wait_.get());
    if (system_bus_ && sleep_subscription_)
      g_dbus_connection_signal_unsubscribe(system_bus_.get(), sleep_subscription_);
    sleep_subscription_ = 0;
    system_bus_.reset();
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, GtkApp* self) {
    if (available && self->handlers_.on_system_event)
      self->handlers_.on_system_event(platform::SystemEvent::NetworkAvailable);
  }

  static void on_network_available(GNetworkMonitor* monitor, GParamSpec*, GtkApp* self) {
    on_network_changed(monitor, g_network_monitor_get_network_available(monitor), self);
  }

  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, out(error)));
    // Cancelled: the loop has ended, and `data` may be gone. Without a system
    // bus, nobody tells of sleep.
    if (!bus) return;
    auto* self = static_cast<GtkApp*>(data);
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    self->sleep_subscription_ = g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &GtkApp::on_prepare_for_sleep,
        self, nullptr);
    self->system_bus_ = std::move(bus);
  }

  static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    gboolean going = TRUE;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    g_variant_get(parameters, "(b)", &going);
    if (!going && self->handlers_.on_system_event)
      self->handlers_.on_system_event(platform::SystemEvent::Resumed);
  }

  settings::AppIcon icon_;
  std::string identifier_;
  bool icons_set_ = false;
  bool composite_ = true;
  GMainLoopPtr loop_;
  GObjectPtr<WebKitWebContext> context_;
  Downloads downloads_{*this};
  std::unique_ptr<SniTray> tray_;
  std::unique_ptr<PortalAppearance> appearance_;
  std::unique_ptr<ScreenReaderWatch> screen_reader_;
  std::string activation_token_;  // see with_activation_token
  GObjectPtr<GApplication> instance_;  // holds the program's name on the session bus
  std::list<SourceId> timers_;  // armed by post_after, until they run
  WebMemoryWatch web_memory_{kAllPagesMemoryLimit};
  SourceId memory_poll_;
  bool measuring_ = false;                  // a worker reads /proc
  GObjectPtr<GCancellable> measuring_ended_;  // cancelled with the loop
  GNetworkMonitor* network_monitor_ = nullptr;  // GLib's, never freed
  gulong network_changed_ = 0;
  gulong network_available_ = 0;
  GObjectPtr<GCancellable> system_bus_wait_;
  GObjectPtr<GDBusConnection> system_bus_;
  guint sleep_subscription_ = 0;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  struct IdleQueue {
    std::deque<std::function<void()>> work;
    bool scheduled = false;
  } idle_;  // UI thread only
};

}  // namespace
}  // namespace korvel::gtk

namespace korvel::platform {

// The Linux backend: GTK windows with WebKitGTK web views, the tray over the
// session bus, freedesktop notifications, xdg-open and the XDG directories.
Backend make_backend() {
  using namespace gtk;
  platform::Backend backend;
  auto app = std::make_unique<GtkApp>();
  backend.tray = app.get();
  backend.app = std::move(app);
  backend.runtime_version = web_engine_version();
  // The notification centre shares the session bus with the tray. Without a
  // bus, notifications are dropped and the tray reports the failure.
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
  // Losing the bus must not end the program.
  if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  backend.notifications = std::make_unique<FdoNotificationCenter>(bus.get());
  backend.launcher = std::make_unique<platform::ProcessLauncher>(linux_opener_commands());
  backend.directories = std::make_unique<gtk::XdgDirectories>();
  return backend;
}

}  // namespace korvel::platform
