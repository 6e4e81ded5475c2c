#include "platform/make_backend.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>


#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/fdo_notifications.hpp"
#include "platform/gtk/opener_commands.hpp"
#include "platform/process_launcher.hpp"
#include "platform/window_registry.hpp"
#include "platform/gtk/xdg_directories.hpp"
#include "platform/gtk/sni_tray.hpp"
#include "platform/gtk/web_sandbox.hpp"
#include "platform/gtk/window_events.hpp"
#include "platform/gtk/window_icons.hpp"
#include "platform/gtk/window_state.hpp"

namespace korvel::gtk {
namespace {

constexpr const char* kMessageHandler = "korvel";

class GtkApp;

class GtkWindowHandle final : public platform::Window {
 public:
  GtkWindowHandle(GtkApp& app, std::string label, GtkWindow* window, WebKitWebView* view,
                  WindowTraits traits = {})
      : app_(app), label_(std::move(label)), window_(window), view_(view), traits_(traits) {}

  const std::string& label() const override { return label_; }

  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  std::expected<void, std::string> show() override {
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
  }

  std::expected<void, std::string> focus() override {
    // A timestamp from the X server lets the window manager's focus-stealing
    // prevention accept the request.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    guint32 stamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (gdk && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
#endif
    gtk_window_present_with_time(window_, stamp);
    return {};
  }

  void evaluate_script(std::string script,
                       std::function<void(std::expected<void, std::string>)> done) override {
    auto* slot = done ? new std::function<void(std::expected<void, std::string>)>(std::move(done))
                      : nullptr;
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        slot ? &GtkWindowHandle::script_done : nullptr, slot);
  }

  void load_url(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

  void show_own_page(const std::string& html) override {
    // No base address: the page is about:blank, of no origin.
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }

  platform::WindowState state() const override { return window_state(window_, traits_); }

  std::expected<void, std::string> hide() override {
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  }

  std::expected<void, std::string> set_maximized(bool maximized) override {
    if (maximized) {
      gtk_window_maximize(window_);
    } else {
      gtk_window_unmaximize(window_);
    }
    return {};
  }

  std::optional<platform::Monitor> current_monitor() const override {
    return window_monitor(window_);
  }

  GtkApp& app() const { return app_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  static void script_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(std::expected<void, std::string>)>> done(
        static_cast<std::function<void(std::expected<void, std::string>)>*>(data));
    GError* raw = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
    GErrorPtr error(raw);
    if (error) {
      (*done)(std::unexpected(std::string(error->message)));
    } else {
      (*done)({});
    }
  }

  GtkApp& app_;
  std::string label_;
  GtkWindow* window_;  // owned by GTK until destroyed
  WebKitWebView* view_;
  WindowTraits traits_;
};

class GtkApp final : public platform::Application, public platform::TrayHost {
 public:
  ~GtkApp() override = default;

  std::expected<void, std::string> build(const settings::AppSettings& s) override {
    // The identifier names the windows' class (X11) and app id (Wayland), so
    // the desktop files them under the launcher of the same name.
    g_set_prgname(s.identifier.c_str());
    WebSandbox sandbox;  // bubblewrap's check runs while GTK starts
    if (!gtk_init_check(nullptr, nullptr)) {
      return std::unexpected(std::string("failed to initialize GTK: cannot open display"));
    }
    gdk_set_program_class(s.identifier.c_str());
    // Before the first web view: pages from anywhere run confined or not at all.
    if (auto confined = sandbox.confine(webkit_web_context_get_default()); !confined)
      return std::unexpected(confined.error());
    if (g_application_id_is_valid(s.identifier.c_str())) {
      instance_.reset(g_application_new(s.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
      g_signal_connect(instance_.get(), "activate", G_CALLBACK(&GtkApp::on_activate), this);
    }
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    icon_ = s.icon;
    identifier_ = s.identifier;
    return {};
  }

  std::expected<std::optional<int>, std::string> run(platform::AppHandlers handlers) override {
    handlers_ = std::move(handlers);
    if (hand_over_to_running_instance()) {
      loop_.reset();
      return std::nullopt;
    }
    // Only the program that runs opens the store.
    keep_cookies(identifier_);
    post([this] {
      if (handlers_.on_ready) {
        if (auto ready = handlers_.on_ready(); !ready) {
          setup_error_ = ready.error();
          end_loop();
        }
      }
      ready_ = true;
      // Once the first pages have had their turn: the network monitor may
      // ask the system bus as it starts, and nothing needs it sooner.
      post_when_idle([this] { watch_system(); });
    });
    g_main_loop_run(loop_.get());
    // Work still waiting for an idle loop goes unrun: what it refers to may
    // end with the loop.
    g_source_remove_by_user_data(&idle_);
    idle_ = {};
    for (guint timer : std::exchange(timers_, {})) g_source_remove(timer);
    unwatch_system();
    // Windows still open when the loop ends go with the application, and
    // the core, which has finished, hears nothing of it.
    // (on_destroy unregisters each one.)
    handlers_ = {};
    while (auto* handle = windows_.any()) gtk_widget_destroy(GTK_WIDGET(handle->window()));
    tray_.reset();
    loop_.reset();
    if (setup_error_) return std::unexpected(*setup_error_);
    return exit_status_;
  }

  platform::Window* find_window(std::string_view label) override {
    return windows_.find(label);
  }

  std::vector<std::string> window_labels() const override {
    return windows_.labels();
  }

  std::expected<platform::Window*, std::string> create_window(
      const platform::WindowSpec& spec) override {
    const auto& ws = spec.settings;
    if (auto free = windows_.check_free(ws.label); !free) return std::unexpected(free.error());

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, ws.title.c_str());
    gtk_window_set_default_size(window, ws.inner_size.width, ws.inner_size.height);
    gtk_window_set_decorated(window, ws.decorations);
    gtk_window_set_deletable(window, ws.closable);
    gtk_window_set_keep_above(window, ws.always_on_top);
    gtk_window_set_keep_below(window, ws.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, ws.skip_taskbar);
    gtk_window_set_accept_focus(window, ws.focusable);
    gtk_window_set_focus_on_map(window, ws.focused);
    if (ws.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (ws.resizable) {
      GdkGeometry hints{};
      int mask = 0;
      if (ws.min_inner_size) {
        hints.min_width = ws.min_inner_size->width;
        hints.min_height = ws.min_inner_size->height;
        mask |= GDK_HINT_MIN_SIZE;
      }
      if (ws.max_inner_size) {
        hints.max_width = ws.max_inner_size->width;
        hints.max_height = ws.max_inner_size->height;
        mask |= GDK_HINT_MAX_SIZE;
      }
      if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
    } else {
      // A fixed window: GTK pins the minimum and maximum to its size. The
      // view is sized, not the window, whose size on Wayland would include
      // the shadow drawn around its frame.
      gtk_window_set_resizable(window, FALSE);
    }

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (handlers_.page_scripts) {
      for (const auto& source : handlers_.page_scripts(ws.label)) {
        const Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
      }
    }
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content.get()));
    if (!ws.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(view), ws.inner_size.width, ws.inner_size.height);
    WebKitSettings* wk = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(wk, FALSE);
    // A page restored from the back-forward cache would keep the listeners
    // and callbacks of a load that the bridge has already ended.
    webkit_settings_set_enable_page_cache(wk, FALSE);
    webkit_settings_set_enable_javascript(wk, !ws.javascript_disabled);
    if (ws.user_agent) webkit_settings_set_user_agent(wk, ws.user_agent->c_str());
    // An alert that a page checks for on a timer must not come late while
    // its window is minimised or hidden.
    for (WebKitFeature* feature : hidden_page_throttling())
      webkit_settings_set_feature_enabled(wk, feature, FALSE);

    auto handle = std::make_unique<GtkWindowHandle>(
        *this, ws.label, window, view,
        WindowTraits{ws.maximizable, ws.minimizable, ws.always_on_top, ws.theme});
    auto* raw = handle.get();
    g_signal_connect(content.get(), "script-message-with-reply-received::korvel",
                     G_CALLBACK(&GtkApp::on_script_message), raw);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), kMessageHandler, nullptr);
    g_signal_connect(widget, "destroy", G_CALLBACK(&GtkApp::on_destroy), raw);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), raw);
    g_signal_connect(view, "notify::uri", G_CALLBACK(&GtkApp::on_uri_changed), raw);
    g_signal_connect(view, "load-failed", G_CALLBACK(&GtkApp::on_load_failed), raw);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&GtkApp::on_tls_failed), raw);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkApp::on_web_process_ended), raw);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    windows_.add(ws.label, std::move(handle));
    connect_window_events(window, view, [this, label = ws.label](const platform::WindowEvent& e) {
      if (handlers_.on_window_event) handlers_.on_window_event(label, e);
    });

    webkit_web_view_load_uri(view, spec.url.c_str());
    // After the load has started: the page need not wait for the icon.
    if (!std::exchange(icons_set_, true)) set_window_icons(icon_);
    if (ws.maximized) gtk_window_maximize(window);
    if (ws.fullscreen) gtk_window_fullscreen(window);
    if (ws.visible) {
      gtk_widget_show_all(widget);
      if (ws.focused) raw->focus();
    }
    if (ready_ && handlers_.on_window_event)
      handlers_.on_window_event(ws.label, platform::window_events::Created{});
    return raw;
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
      GtkApp* app;
      std::function<void()> work;
      guint id = 0;
    };
    auto* timer = new Timer{this, std::move(work)};
    timer->id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          auto* t = static_cast<Timer*>(data);
          t->app->timers_.erase(t->id);
          platform::run_posted_work(t->work);
          return G_SOURCE_REMOVE;
        },
        timer, [](gpointer data) { delete static_cast<Timer*>(data); });
    timers_.insert(timer->id);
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
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return std::unexpected("cannot reach the session bus: " + std::string(error->message));
    auto tray = SniTray::create(bus.get(), std::move(spec));
    if (!tray) return std::unexpected(tray.error());
    tray_ = std::move(*tray);
    return {};
  }

 private:
  // One instance per session: the name on the session bus says whether the
  // program already runs. If so, it is asked to bring its main window
  // forward and true is answered. Without a bus, every start runs alone.
  bool hand_over_to_running_instance() {
    if (!instance_) return false;
    GError* raw = nullptr;
    const bool registered = g_application_register(instance_.get(), nullptr, &raw);
    GErrorPtr error(raw);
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
  // keeps session cookies out of it and its third-party policy stays.
  static void keep_cookies(const std::string& identifier) {
    GCharPtr directory(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
    g_mkdir_with_parents(directory.get(), 0700);
    GCharPtr file(g_build_filename(directory.get(), "cookies.sqlite", nullptr));
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  // The engine's features that slow the timers of pages nobody sees; those
  // this engine does not know are left out.
  static const std::vector<WebKitFeature*>& hidden_page_throttling() {
    static const std::vector<WebKitFeature*> found = [] {
      static constexpr std::string_view kNames[] = {"HiddenPageDOMTimerThrottling",
                                                    "HiddenPageDOMTimerThrottlingAutoIncreases"};
      std::vector<WebKitFeature*> features;
      // The list holds the features; it is kept for as long as the program runs.
      WebKitFeatureList* all = webkit_settings_get_all_features();
      for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        const char* id = webkit_feature_get_identifier(feature);
        for (auto name : kNames)
          if (id && name == id) features.push_back(feature);
      }
      return features;
    }();
    return found;
  }

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (self->handlers_.on_activated_again) self->handlers_.on_activated_again();
  }

  void quit(int status) {
    if (!loop_ || !g_main_loop_is_running(loop_.get())) return;
    exit_status_ = status;
    end_loop();
  }

  void end_loop() {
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

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    GtkApp& self = handle->app();
    // The web view goes after the window and may still signal on its way.
    g_signal_handlers_disconnect_by_data(handle->view(), handle);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(handle->view()),
                                         handle);
    self.windows_.remove(handle->label());  // deletes handle
  }

  static void report_load(GtkWindowHandle* handle, platform::PageLoadEvent event) {
    GtkApp& self = handle->app();
    if (self.handlers_.on_page_load) self.handlers_.on_page_load(handle->label(), event);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
    using Kind = platform::PageLoadEvent::Kind;
    auto* handle = static_cast<GtkWindowHandle*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    switch (load) {
      case WEBKIT_LOAD_STARTED:
        report_load(handle, {Kind::Started, ""});
        break;
      case WEBKIT_LOAD_COMMITTED:
        report_load(handle, {Kind::Committed, uri ? uri : ""});
        break;
      case WEBKIT_LOAD_FINISHED:
        report_load(handle, {Kind::Finished, ""});
        break;
      default:
        break;
    }
  }

  static gboolean report_failure(GtkWindowHandle* handle, platform::LoadFailure failure) {
    GtkApp& self = handle->app();
    if (!self.handlers_.on_load_failed) return FALSE;
    return self.handlers_.on_load_failed(handle->label(), failure) ? TRUE : FALSE;
  }

  // TRUE when the program shows its own page instead of the engine's.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    using Kind = platform::LoadFailure::Kind;
    // A navigation cancelled, or given up for another, did not fail.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    // What the engine could not show, as against what it could not reach.
    const bool other = error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
                       error->domain == WEBKIT_DOWNLOAD_ERROR ||
                       g_error_matches(error, WEBKIT_NETWORK_ERROR,
                                       WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
                       g_error_matches(error, WEBKIT_NETWORK_ERROR,
                                       WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST);
    return report_failure(static_cast<GtkWindowHandle*>(data),
                          {other ? Kind::Other : Kind::Network, uri ? uri : "", error->message});
  }

  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                GTlsCertificateFlags flags, gpointer data) {
    return report_failure(static_cast<GtkWindowHandle*>(data),
                          {platform::LoadFailure::Kind::Certificate, uri ? uri : "",
                           certificate_problem(flags)});
  }

  static std::string certificate_problem(GTlsCertificateFlags flags) {
    static constexpr std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "the certificate's issuer is not trusted"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "the certificate is for another site"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "the certificate is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "the certificate has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "the certificate has been revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "the certificate's algorithm is insecure"},
    };
    std::string text;
    for (const auto& [flag, problem] : kProblems) {
      if ((flags & flag) == 0) continue;
      if (!text.empty()) text += "; ";
      text += problem;
    }
    return text.empty() ? "the certificate was not accepted" : text;
  }

  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
    using Reason = platform::WebProcessEnded::Reason;
    auto* handle = static_cast<GtkWindowHandle*>(data);
    GtkApp& self = handle->app();
    if (!self.handlers_.on_web_process_ended) return;
    const Reason why = reason == WEBKIT_WEB_PROCESS_CRASHED ? Reason::Crashed
                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? Reason::MemoryLimit
                                                                            : Reason::Other;
    self.handlers_.on_web_process_ended(handle->label(), {why});
  }

  // The network's return (GLib's network monitor) and the system's waking
  // (logind on the system bus, where there is one) may make an unreachable
  // service reachable.
  void watch_system() {
    network_monitor_ = g_network_monitor_get_default();
    network_changed_ = g_signal_connect(network_monitor_, "network-changed",
                                        G_CALLBACK(&GtkApp::on_network_changed), this);
    // GLib's NetworkManager monitor (2.74) tells of NetworkManager's changes
    // only through the property.
    network_available_ = g_signal_connect(network_monitor_, "notify::network-available",
                                          G_CALLBACK(&GtkApp::on_network_available), this);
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

  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (available && self->handlers_.on_system_event)
      self->handlers_.on_system_event(platform::SystemEvent::NetworkAvailable);
  }

  static void on_network_available(GNetworkMonitor* monitor, GParamSpec*, gpointer data) {
    on_network_changed(monitor, g_network_monitor_get_network_available(monitor), data);
  }

  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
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

  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* uri = webkit_web_view_get_uri(view);
    report_load(static_cast<GtkWindowHandle*>(data),
                {platform::PageLoadEvent::Kind::UrlChanged, uri ? uri : ""});
  }

  // Every message gets a reply: an answer the core gave at once, or else
  // undefined, which the page's transport passes over.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    GtkApp& self = handle->app();
    if (!self.handlers_.on_page_message) return TRUE;
    platform::PageMessage message;
    message.window_label = handle->label();
    message.webview_label = handle->label();
    message.posted = posted_value(value);
    message.reply = [reply, value](std::string text) {
      GObjectPtr<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(value), text.c_str()));
      webkit_script_message_reply_return_value(reply, answer.get());
    };
    self.handlers_.on_page_message(std::move(message));
    return TRUE;
  }

  static std::string text_of(JSCValue* value) {
    GCharPtr text(jsc_value_to_string(value));
    return text ? text.get() : "";
  }

  // What the page posted, as plain values: a string, or an array's items.
  static decltype(platform::PageMessage::posted) posted_value(JSCValue* value) {
    if (jsc_value_is_string(value)) return text_of(value);
    if (!jsc_value_is_array(value)) return {};
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
    const double count = length ? jsc_value_to_double(length.get()) : 0;
    std::vector<platform::PageMessage::Item> items;
    for (guint i = 0; i < platform::PageMessage::kMaxItems && i < count; ++i) {
      GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, i));
      items.push_back(item && jsc_value_is_string(item.get()) ? std::optional(text_of(item.get()))
                                                              : std::nullopt);
    }
    return items;
  }

  friend class GtkWindowHandle;
  settings::AppIcon icon_;
  std::string identifier_;
  bool icons_set_ = false;
  bool ready_ = false;  // the windows of the settings exist
  GMainLoopPtr loop_;
  int exit_status_ = 0;
  std::optional<std::string> setup_error_;
  platform::AppHandlers handlers_;
  platform::WindowRegistry<GtkWindowHandle> windows_;
  std::unique_ptr<SniTray> tray_;
  GObjectPtr<GApplication> instance_;  // holds the program's name on the session bus
  std::set<guint> timers_;  // armed by post_after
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
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  // Losing the bus must not end the program.
  if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  backend.notifications = std::make_unique<FdoNotificationCenter>(bus.get());
  backend.launcher = std::make_unique<platform::ProcessLauncher>(linux_opener_commands());
  backend.directories = std::make_unique<platform::XdgDirectories>();
  return backend;
}

}  // namespace korvel::platform
