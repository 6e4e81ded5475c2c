#pragma once
// A GTK window and its WebKit web view, the platform::Window: made from a
// WindowSpec, its page's messages, loads, failures and web process reported.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/gtk/window_state.hpp"

namespace korvel::gtk {

class GtkWindowHandle;

// What a window asks of the application that made it. UI thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The core's handlers; empty once the loop has ended.
  virtual const platform::AppHandlers& handlers() const = 0;
  // The web context every web view of the program belongs to.
  virtual WebKitWebContext* web_context() const = 0;
  // Whether the web views composite, decided once at start.
  virtual bool composite() const = 0;
  // The window was destroyed: its handle is unregistered, and deleted.
  virtual void forget(GtkWindowHandle& window) = 0;
  // The activation token of the user's action being handled (a second
  // start, a tray click), for the first window it brings forward; empty
  // when there is none or it has been taken.
  virtual std::string take_activation_token() = 0;
};

class GtkWindowHandle final : public platform::Window {
 public:
  GtkWindowHandle(WindowHost& host, std::string label, GtkWindow* window, WebKitWebView* view,
                  WindowTraits traits = {}, std::optional<settings::Size> fixed_size = {})
      : host_(host),
        label_(std::move(label)),
        window_(window),
        view_(view),
        traits_(traits),
        fixed_size_(fixed_size) {}

  const std::string& label() const override { return label_; }
  std::string url() const override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> focus() override;
  void evaluate_script(std::string script,
                       std::function<void(std::expected<void, std::string>)> done) override;
  void load_url(const std::string& url) override;
  void show_own_page(const std::string& html) override;
  void end_web_process() override;
  platform::WindowState state() const override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_maximized(bool maximized) override;
  std::optional<platform::Monitor> current_monitor() const override;
  void enter_fullscreen() { gtk_window_fullscreen(window_); }

  WindowHost& host() const { return host_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // A window the user cannot resize keeps its page's size in CSS pixels
  // at the text scale of now.
  void fit_text_scale();

 private:
  WindowHost& host_;
  std::string label_;
  GtkWindow* window_;  // owned by GTK until destroyed
  WebKitWebView* view_;
  WindowTraits traits_;
  std::optional<settings::Size> fixed_size_;  // its page's, when not resizable
};

// The size a fixed window's web view takes for its page to have `size` in
// CSS pixels: the engine zooms pages by the desktop's text scale (GTK's
// screen resolution over 96 dpi: GDK_DPI_SCALE, gtk-xft-dpi), capped to
// `work_area` (logical pixels; none when empty).
settings::Size text_scaled_size(settings::Size size, double resolution, settings::Size work_area);

// The window and web view of `spec`, neither shown nor loading yet. `host`
// hears of its page and of its end. With `related`, the page runs in that
// web view's web process; its scripts, settings and messages stay its own.
std::unique_ptr<GtkWindowHandle> make_window(WindowHost& host, const platform::WindowSpec& spec,
                                             WebKitWebView* related = nullptr);

// Keeps the timers of the view's pages on time while its window is hidden
// or minimised. The first call reads the engine's whole feature list: made
// once the first page has started loading, it keeps that off its way.
void keep_hidden_page_timers(WebKitWebView* view);

}  // namespace korvel::gtk
