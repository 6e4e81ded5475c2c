// The GTK window and its web view: made from a WindowSpec, and what its
// page posts, loads, fails to load and how its web process ends.
#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/activation.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/signals.hpp"

namespace korvel::gtk {
namespace {

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::expected<void, std::string>)>> done(
      static_cast<std::function<void(std::expected<void, std::string>)>*>(data));
  GErrorPtr error;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, out(error)));
  if (error) {
    (*done)(std::unexpected(std::string(error->message)));
  } else {
    (*done)({});
  }
}

// The engine's features that slow the timers of pages nobody sees; those
// this engine does not know are left out.
const std::vector<WebKitFeature*>& hidden_page_throttling() {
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

// Where a page's focus goes, from a script world of the program's own that
// the page's scripts cannot reach. The web view alone fills the window, so
// where the page gives the focus up at its end GTK would take it to the
// web view itself, an unnamed stop; and the engine reports no focus for a
// page that comes forward, so a screen reader would say nothing of it.
enum class PageFocus {
  First,        // the first stop in the order Tab takes
  Last,         // the last one
  FirstIfNone,  // the first, when nothing in the page has the focus
  Again,        // what has it, given it anew so that it is heard; else the first
};

void focus_page(WebKitWebView* view, PageFocus where) {
  static constexpr std::string_view kScript = R"js(((where) => {
  const now = document.activeElement;
  const held = now && now !== document.body && now !== document.documentElement;
  if (held && where === 'again') {
    now.blur();
    now.focus({preventScroll: true});
    return;
  }
  if (held && where === 'first-if-none') return;
  const stops = [...document.querySelectorAll(
      'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], ' +
      '[contenteditable]')].filter((e) => e.tabIndex >= 0 && !e.disabled &&
      !e.closest('[inert]') && e.checkVisibility({visibilityProperty: true}));
  const order = stops.filter((e) => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex)
      .concat(stops.filter((e) => e.tabIndex === 0));
  const stop = where === 'last' ? order[order.length - 1] : order[0];
  if (stop) stop.focus({preventScroll: where !== 'first' && where !== 'last'});
}))js";
  static constexpr std::string_view kWhere[] = {"('first')", "('last')", "('first-if-none')",
                                                "('again')"};
  std::string script(kScript);
  script += kWhere[static_cast<int>(where)];
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      "korvel-focus", nullptr, nullptr, nullptr, nullptr);
}

// The page's own stops only: Tab past its last one comes round to its first.
gboolean on_window_focus(GtkWidget* widget, GtkDirectionType direction, GtkWindowHandle* handle) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  if (gtk_window_get_focus(GTK_WINDOW(widget)) != GTK_WIDGET(handle->view())) return FALSE;
  focus_page(handle->view(), direction == GTK_DIR_TAB_FORWARD ? PageFocus::First : PageFocus::Last);
  return TRUE;
}

// The window comes forward (opened, presented, switched to): a screen
// reader is to hear where the page's focus is. Once the engine has told
// the page it is active, which it does from the loop's next turn.
gboolean on_window_focus_in(GtkWidget* widget, GdkEventFocus*, GtkWindowHandle* handle) {
  // Before GTK's own handler: the window does not count as focused yet.
  if (gtk_window_get_focus(GTK_WINDOW(widget)) != GTK_WIDGET(handle->view())) return FALSE;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer view) -> gboolean {
        focus_page(WEBKIT_WEB_VIEW(view), PageFocus::Again);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(handle->view()), g_object_unref);
  return FALSE;
}

void on_resolution(GdkScreen*, GParamSpec*, GtkWindowHandle* handle) { handle->fit_text_scale(); }

void on_destroy(GtkWidget*, GtkWindowHandle* handle) {
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(handle->window())), handle);
  // The web view goes after the window and may still signal on its way.
  g_signal_handlers_disconnect_by_data(handle->view(), handle);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(handle->view()),
                                       handle);
  handle->host().forget(*handle);  // deletes handle
}

void report_load(GtkWindowHandle* handle, platform::PageLoadEvent event) {
  const auto& handlers = handle->host().handlers();
  if (handlers.on_page_load) handlers.on_page_load(handle->label(), event);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, GtkWindowHandle* handle) {
  using Kind = platform::PageLoadEvent::Kind;
  const char* uri = webkit_web_view_get_uri(view);
  switch (load) {
    case WEBKIT_LOAD_STARTED: report_load(handle, {Kind::Started, ""}); break;
    case WEBKIT_LOAD_COMMITTED: report_load(handle, {Kind::Committed, uri ? uri : ""}); break;
    case WEBKIT_LOAD_FINISHED:
      // A window opens before its page has come.
      if (gtk_window_is_active(handle->window()) && gtk_widget_has_focus(GTK_WIDGET(view)))
        focus_page(view, PageFocus::FirstIfNone);
      report_load(handle, {Kind::Finished, ""});
      break;
    default: break;
  }
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, GtkWindowHandle* handle) {
  const char* uri = webkit_web_view_get_uri(view);
  report_load(handle, {platform::PageLoadEvent::Kind::UrlChanged, uri ? uri : ""});
}

gboolean report_failure(GtkWindowHandle* handle, platform::LoadFailure failure) {
  const auto& handlers = handle->host().handlers();
  if (!handlers.on_load_failed) return FALSE;
  return handlers.on_load_failed(handle->label(), failure) ? TRUE : FALSE;
}

// The network trouble behind a failed load, from GIO's and the resolver's
// codes (what libsoup hands the engine up).
platform::LoadFailure::Cause network_cause(const GError* error) {
  using Cause = platform::LoadFailure::Cause;
  if (error->domain == G_RESOLVER_ERROR) return Cause::HostNotFound;
  if (error->domain == G_TLS_ERROR) return Cause::Tls;
  if (error->domain != G_IO_ERROR) return Cause::Unknown;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return Cause::Refused;
    case G_IO_ERROR_TIMED_OUT: return Cause::TimedOut;
    case G_IO_ERROR_CONNECTION_CLOSED: return Cause::Reset;  // also a broken pipe
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE: return Cause::Offline;
    default: return Cause::Unknown;
  }
}

// TRUE when the program shows its own page instead of the engine's.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                        GtkWindowHandle* handle) {
  using Kind = platform::LoadFailure::Kind;
  // A navigation cancelled, or given up for another, did not fail.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  // What the engine could not show, as against what it could not reach.
  const bool other =
      error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST);
  return report_failure(handle, {other ? Kind::Other : Kind::Network, uri ? uri : "",
                                 error->message, network_cause(error)});
}

std::string certificate_problem(GTlsCertificateFlags flags) {
  static constexpr std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "憑證的簽發者不受信任"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "憑證屬於另一個網站"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "憑證尚未生效"},
      {G_TLS_CERTIFICATE_EXPIRED, "憑證已經過期"},
      {G_TLS_CERTIFICATE_REVOKED, "憑證已被撤銷"},
      {G_TLS_CERTIFICATE_INSECURE, "憑證使用的演算法不安全"},
  };
  std::string text;
  for (const auto& [flag, problem] : kProblems) {
    if ((flags & flag) == 0) continue;
    if (!text.empty()) text += "；";
    text += problem;
  }
  return (text.empty() ? std::string("憑證未被接受") : text) + "。";
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                       GtkWindowHandle* handle) {
  return report_failure(handle, {platform::LoadFailure::Kind::Certificate, uri ? uri : "",
                                 certificate_problem(flags), platform::LoadFailure::Cause::Tls});
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                          GtkWindowHandle* handle) {
  using Reason = platform::WebProcessEnded::Reason;
  const auto& handlers = handle->host().handlers();
  if (!handlers.on_web_process_ended) return;
  const Reason why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? Reason::Crashed
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? Reason::MemoryLimit
                                                                          : Reason::Other;
  handlers.on_web_process_ended(handle->label(), {why});
}

std::string text_of(JSCValue* value) {
  GCharPtr text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

// What the page posted, as plain values: a string, or an array's items.
decltype(platform::PageMessage::posted) posted_value(JSCValue* value) {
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

// Every message gets a reply: an answer the core gave at once, or else
// undefined, which the page's transport passes over.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, GtkWindowHandle* handle) {
  const auto& handlers = handle->host().handlers();
  if (!handlers.on_page_message) return TRUE;
  platform::PageMessage message;
  message.label = handle->label();
  message.posted = posted_value(value);
  message.reply = [reply, value](std::string text) {
    GObjectPtr<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(value), text.c_str()));
    webkit_script_message_reply_return_value(reply, answer.get());
  };
  handlers.on_page_message(std::move(message));
  return TRUE;
}

}  // namespace

settings::Size text_scaled_size(settings::Size size, double resolution, settings::Size work_area) {
  const double scale = resolution > 0 ? resolution / 96.0 : 1.0;
  auto scaled = [scale](int length, int most) {
    const int wanted = static_cast<int>(std::lround(length * scale));
    return most > 0 ? std::min(wanted, most) : wanted;
  };
  return {scaled(size.width, work_area.width), scaled(size.height, work_area.height)};
}

void GtkWindowHandle::fit_text_scale() {
  if (!fixed_size_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* shown = gtk_widget_get_window(widget);
  GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown)
                              : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  settings::Size work_area;
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    work_area = {area.width, area.height};
  }
  const auto size = text_scaled_size(
      *fixed_size_, gdk_screen_get_resolution(gtk_widget_get_screen(widget)), work_area);
  gtk_widget_set_size_request(GTK_WIDGET(view_), size.width, size.height);
}

std::string GtkWindowHandle::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

std::expected<void, std::string> GtkWindowHandle::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> GtkWindowHandle::focus() {
  present(window_, host_.take_activation_token());
  return {};
}

void GtkWindowHandle::evaluate_script(std::string script,
                                      std::function<void(std::expected<void, std::string>)> done) {
  auto* slot = done ? new std::function<void(std::expected<void, std::string>)>(std::move(done))
                    : nullptr;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, slot ? &script_done : nullptr,
                                      slot);
}

void GtkWindowHandle::load_url(const std::string& url) {
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkWindowHandle::show_own_page(const std::string& html) {
  // No base address: the page is about:blank, of no origin.
  webkit_web_view_load_html(view_, html.c_str(), nullptr);
}

void GtkWindowHandle::end_web_process() {
  // Every web view the process served reports its end (TERMINATED_BY_API),
  // this one included.
  webkit_web_view_terminate_web_process(view_);
}

platform::WindowState GtkWindowHandle::state() const { return window_state(window_, traits_); }

std::expected<void, std::string> GtkWindowHandle::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> GtkWindowHandle::set_maximized(bool maximized) {
  if (maximized) {
    gtk_window_maximize(window_);
  } else {
    gtk_window_unmaximize(window_);
  }
  return {};
}

std::optional<platform::Monitor> GtkWindowHandle::current_monitor() const {
  return window_monitor(window_);
}

void keep_hidden_page_timers(WebKitWebView* view) {
  // An alert that a page checks for on a timer must not come late while
  // its window is minimised or hidden.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  for (WebKitFeature* feature : hidden_page_throttling())
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
}

std::unique_ptr<GtkWindowHandle> make_window(WindowHost& host, const platform::WindowSpec& spec,
                                             WebKitWebView* related) {
  const auto& ws = spec.settings;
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
  const auto& handlers = host.handlers();
  if (handlers.page_scripts) {
    for (const auto& source : handlers.page_scripts(ws.label)) {
      const Owned<WebKitUserScript, webkit_user_script_unref> script(
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(content.get(), script.get());
    }
  }
  // A related view shares its web process (and with it the sandbox and the
  // D-Bus proxy), not its content manager: given one of its own, the view
  // keeps its own scripts (the window's labels) and its own message signal,
  // so what a page posts is still told apart by window. It brings its
  // context along; the engine refuses to be given both (a GLib critical).
  // Drawn in software, a composited page costs several times the CPU of one
  // drawn straight: accelerated CSS, video and WebGL are then drawn into the
  // page's one image. Given with the view: changed on a view whose page
  // shares a process with another's, it ends that process.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  if (!host.composite())
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content.get(), "settings", settings.get(), nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.web_context(),
                             "user-content-manager", content.get(), "settings", settings.get(),
                             nullptr));
  WebKitSettings* wk = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(wk, FALSE);
  // A page restored from the back-forward cache would keep the listeners
  // and callbacks of a load that the bridge has already ended.
  webkit_settings_set_enable_page_cache(wk, FALSE);
  webkit_settings_set_enable_javascript(wk, !ws.javascript_disabled);
  if (ws.user_agent) webkit_settings_set_user_agent(wk, ws.user_agent->c_str());

  auto handle = std::make_unique<GtkWindowHandle>(
      host, ws.label, window, view,
      WindowTraits{ws.maximizable, ws.minimizable, ws.always_on_top, ws.theme},
      ws.resizable ? std::nullopt : std::optional(ws.inner_size));
  auto* raw = handle.get();
  if (!ws.resizable) {
    raw->fit_text_scale();
    // GTK sets the screen's resolution anew when the desktop's text scale
    // changes (gtk-xft-dpi).
    connect<&on_resolution>(gtk_widget_get_screen(widget), signals::kResolutionChanged, raw);
  }
  connect<&on_script_message>(content.get(), signals::kScriptMessageWithReply, raw);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), signals::kMessageHandler.data(), nullptr);
  connect<&on_destroy>(widget, signals::kDestroy, raw);
  connect<&on_window_focus>(widget, signals::kFocus, raw);
  connect<&on_window_focus_in>(widget, signals::kFocusInEvent, raw);
  connect<&on_load_changed>(view, signals::kLoadChanged, raw);
  connect<&on_uri_changed>(view, signals::kUriChanged, raw);
  connect<&on_load_failed>(view, signals::kLoadFailed, raw);
  connect<&on_tls_failed>(view, signals::kLoadFailedWithTlsErrors, raw);
  connect<&on_web_process_ended>(view, signals::kWebProcessTerminated, raw);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return handle;
}

}  // namespace korvel::gtk
