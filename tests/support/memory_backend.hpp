/*
 * Lets a test inspect and steer what the core asks of a desktop. Calls on a window are counted or
 * kept in public fields, and other public fields choose the outcome of show(), scripts, window
 * creation and the tray. MemoryApp owns the windows; the pointers it hands out stay valid until
 * close() erases the window or the app is destroyed. Posted work waits for drain() and delayed
 * work for fire_timers(), so a test decides when each runs.
 */
#pragma once
// An in-memory desktop backend: windows are records, posted work runs when
// the test drains it. Drives the core without a display.

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/application.hpp"
#include "platform/tray.hpp"

namespace korvel::test {

struct MemoryWindow final : platform::Window {
  // Members are initialised in declaration order, so `spec` has to stay declared ahead of
  // window_state and label_, which read it after the argument was moved in.
  explicit MemoryWindow(platform::WindowSpec s)
      : spec(std::move(s)),
        window_state(initial_state(spec.settings)),
        label_(spec.settings.label) {}
  const std::string& label() const override { return label_; }
  std::string url() const override { return spec.url; }
  std::expected<void, std::string> show() override {
    ++shows;
    // The attempt is counted even when it fails, and `visible` keeps its former value.
    if (fail_show) return std::unexpected(std::string("show failed"));
    visible = true;
    return {};
  }
  std::expected<void, std::string> focus() override {
    ++focuses;
    return {};
  }
  void evaluate_script(std::string script,
                       std::function<void(std::expected<void, std::string>)> done) override {
    scripts.push_back(std::move(script));
    // Holding comes first: with hold_answers set, fail_evaluate is not consulted and the test
    // passes the outcome itself when it calls the held callback. A script without `done` is only
    // recorded.
    if (done && hold_answers) {
      held.push_back(std::move(done));
    } else if (done) {
      if (fail_evaluate) {
        done(std::unexpected(*fail_evaluate));
      } else {
        done({});
      }
    }
  }
  void load_url(const std::string& url) override { loads.push_back(url); }
  void show_own_page(const std::string& html) override { own_pages.push_back(html); }
  void end_web_process() override { ++processes_ended; }
  platform::WindowState state() const override {
    auto s = window_state;
    // show() and hide() change `visible` alone, so it replaces the copy's flag here.
    s.visible = visible;
    return s;
  }
  std::expected<void, std::string> hide() override {
    ++hides;
    visible = false;
    return {};
  }
  std::expected<void, std::string> set_maximized(bool maximized) override {
    ++maximize_requests;
    window_state.maximized = maximized;
    return {};
  }
  std::optional<platform::Monitor> current_monitor() const override { return monitor; }

  // A window as its settings describe it, at scale 1, at the origin.
  static platform::WindowState initial_state(const settings::WindowSettings& ws);

  platform::WindowSpec spec;
  bool visible = true;
  bool fail_show = false;
  std::optional<std::string> fail_evaluate;  // scripts with a `done` fail with this
  // The outcomes of scripts wait in `held` until the test calls them.
  bool hold_answers = false;
  std::vector<std::function<void(std::expected<void, std::string>)>> held;
  int processes_ended = 0;
  int shows = 0;
  int focuses = 0;
  std::vector<std::string> scripts;
  std::vector<std::string> loads;      // addresses load_url was given
  std::vector<std::string> own_pages;  // pages show_own_page was given
  platform::WindowState window_state;  // what state() answers, `visible` aside
  std::optional<platform::Monitor> monitor;
  int hides = 0;
  int maximize_requests = 0;

 private:
  std::string label_;
};

class MemoryApp final : public platform::Application, public platform::TrayHost {
 public:
  std::expected<void, std::string> build(const settings::AppSettings&) override { return {}; }
  std::expected<std::optional<int>, std::string> run(platform::AppHandlers handlers) override;

  platform::Window* find_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  std::expected<platform::Window*, std::string> create_window(
      const platform::WindowSpec& spec) override;
  std::vector<platform::Monitor> monitors() const override { return monitor_list; }
  std::optional<platform::Monitor> primary_monitor() const override { return primary; }
  std::expected<platform::PhysicalPosition, std::string> cursor_position() const override {
    return cursor;
  }
  void post(std::function<void()> work) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    timers.emplace_back(delay, std::move(work));
  }
  void exit(int status) override;
  std::expected<void, std::string> build_tray(platform::TraySpec spec) override;

  // Test controls.
  void drain();
  // Runs every armed timer, whatever its delay; those they arm wait.
  void fire_timers() {
    // Emptying `timers` first lets work call post_after() without growing the vector being
    // iterated. If one timer arms another, the new one runs at the next call.
    auto due = std::exchange(timers, {});
    for (auto& [delay, work] : due) work();
  }
  void close(std::string_view label);
  MemoryWindow* window(std::string_view label);

  // Empty until an exit is drained or the last window is closed; run() reports empty as 0.
  std::optional<int> exit_status;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  int creations = 0;
  std::optional<std::string> fail_create;  // the next creations fail with this
  std::optional<std::string> fail_tray;
  std::optional<platform::TraySpec> tray;
  std::vector<platform::Monitor> monitor_list;
  std::optional<platform::Monitor> primary;
  std::expected<platform::PhysicalPosition, std::string> cursor =
      std::unexpected(std::string("no pointer device"));

 private:
  // std::less<> allows lookup by string_view without building a string, and the map's order makes
  // window_labels() sorted.
  std::map<std::string, std::unique_ptr<MemoryWindow>, std::less<>> windows_;
  // Guards queue_ alone, so post() may come from another thread, while windows_ and timers are
  // used without a lock.
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace korvel::test
