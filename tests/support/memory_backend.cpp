/*
 * Keeps the app's windows in a map it owns and runs posted work on the thread that calls drain().
 * run() calls on_ready, drains the queue and returns, so it finishes instead of waiting for
 * events. exit() goes through the same queue as other work, whereas close() acts at once. The
 * results stay in public fields that a test can read afterwards.
 */
#include "support/memory_backend.hpp"

namespace korvel::test {

platform::WindowState MemoryWindow::initial_state(const settings::WindowSettings& ws) {
  platform::WindowState s;
  s.title = ws.title;
  // Outer size equals inner size because no frame is modelled, even with decorations on.
  s.inner_size = s.outer_size = {static_cast<std::uint32_t>(ws.inner_size.width),
                                 static_cast<std::uint32_t>(ws.inner_size.height)};
  s.fullscreen = ws.fullscreen;
  s.maximized = ws.maximized;
  s.focused = ws.focused;
  s.decorated = ws.decorations;
  s.resizable = ws.resizable;
  s.maximizable = ws.maximizable;
  s.minimizable = ws.minimizable;
  s.closable = ws.closable;
  s.visible = ws.visible;
  s.always_on_top = ws.always_on_top;
  s.theme = ws.theme.value_or(settings::Theme::Light);
  return s;
}

std::expected<std::optional<int>, std::string> MemoryApp::run(platform::AppHandlers handlers) {
  if (handlers.on_ready) {
    // A failed on_ready returns before drain(), so work it posted stays queued.
    if (auto ok = handlers.on_ready(); !ok) return std::unexpected(ok.error());
  }
  drain();
  return exit_status.value_or(0);  // never a hand-over: one program per test
}

platform::Window* MemoryApp::find_window(std::string_view label) { return window(label); }

MemoryWindow* MemoryApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> MemoryApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

std::expected<platform::Window*, std::string> MemoryApp::create_window(
    const platform::WindowSpec& spec) {
  // Checked before the count, so `creations` holds successes only; the failure stays set until the
  // test clears it.
  if (fail_create) return std::unexpected(*fail_create);
  if (windows_.contains(spec.settings.label))
    return std::unexpected(platform::window_exists_text(spec.settings.label));
  ++creations;
  auto w = std::make_unique<MemoryWindow>(spec);
  auto* raw = w.get();
  windows_.emplace(spec.settings.label, std::move(w));
  return raw;
}

void MemoryApp::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

void MemoryApp::exit(int status) {
  post([this, status] { exit_status = status; });
}

std::expected<void, std::string> MemoryApp::build_tray(platform::TraySpec spec) {
  if (fail_tray) return std::unexpected(*fail_tray);
  tray = std::move(spec);
  return {};
}

void MemoryApp::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, since work may call post(), which locks it; what it adds is
    // drained in the same loop.
    work();
  }
}

void MemoryApp::close(std::string_view label) {
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  if (windows_.empty() && !exit_status) exit_status = 0;
}

}  // namespace korvel::test
