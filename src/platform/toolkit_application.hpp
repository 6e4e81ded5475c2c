#pragma once
// The steps of running the loop and of making a window that every toolkit
// backend takes alike, written once; the toolkit's own parts are hooks.

#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/application.hpp"
#include "platform/window_registry.hpp"

namespace korvel::platform {

// A backend's window handle: a Window that can also start full screen.
template <typename Handle>
concept ToolkitWindow =
    std::derived_from<Handle, Window> && requires(Handle& window) { window.enter_fullscreen(); };

template <ToolkitWindow Handle>
class ToolkitApplication : public Application {
 public:
  std::expected<std::optional<int>, std::string> run(AppHandlers handlers) final {
    handlers_ = std::move(handlers);
    if (!start_loop()) return std::nullopt;
    post([this] {
      if (handlers_.on_ready) {
        if (auto ready = handlers_.on_ready(); !ready) {
          setup_error_ = ready.error();
          end_loop();
        }
      }
      ready_ = true;
      after_ready();
    });
    run_loop();
    after_loop();
    // Windows still open when the loop ends go with the application, and
    // the core, which has finished, hears nothing of it.
    handlers_ = {};
    while (Handle* window = windows_.any()) close_at_end(*window);
    after_windows();
    if (setup_error_) return std::unexpected(*setup_error_);
    return exit_status_;
  }

  Window* find_window(std::string_view label) override { return windows_.find(label); }

  std::vector<std::string> window_labels() const override { return windows_.labels(); }

  std::expected<Window*, std::string> create_window(const WindowSpec& spec) final {
    const auto& ws = spec.settings;
    if (auto free = windows_.check_free(ws.label); !free) return std::unexpected(free.error());
    auto made = make_window(spec);
    if (!made) return std::unexpected(made.error());
    Handle* window = windows_.add(ws.label, std::move(*made));
    open_window(*window, spec);
    if (ws.maximized) window->set_maximized(true);
    if (ws.fullscreen) window->enter_fullscreen();
    if (ws.visible) {
      window->show();
      if (ws.focused) window->focus();
    }
    if (ready_ && handlers_.on_window_event)
      handlers_.on_window_event(ws.label, window_events::Created{});
    return window;
  }

 protected:
  AppHandlers handlers_;
  WindowRegistry<Handle> windows_;
  bool ready_ = false;   // the windows of the settings exist
  int exit_status_ = 0;  // what run() returns once the loop has ended

 private:
  // Before the loop, the handlers in place. False when this start hands
  // over to the program already running: run() then answers nullopt.
  virtual bool start_loop() = 0;
  // On the UI thread, once on_ready has run, whether or not it failed.
  virtual void after_ready() {}
  // Runs the toolkit's loop until end_loop().
  virtual void run_loop() = 0;
  virtual void end_loop() = 0;
  // Once the loop has ended, while the windows are still open.
  virtual void after_loop() = 0;
  // Closes a window still open after the loop and unregisters it.
  virtual void close_at_end(Handle& window) = 0;
  // Last, once every window has gone.
  virtual void after_windows() {}

  // The window and web view of `spec`, neither shown nor loading yet; an
  // error says why the window cannot be made.
  virtual std::expected<std::unique_ptr<Handle>, std::string> make_window(
      const WindowSpec& spec) = 0;
  // The window has been registered: it reports its events from here on and
  // starts loading spec.url.
  virtual void open_window(Handle& window, const WindowSpec& spec) = 0;

  std::optional<std::string> setup_error_;
};

}  // namespace korvel::platform
