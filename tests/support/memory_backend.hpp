#pragma once
// An in-memory desktop backend: windows are records, posted work runs when
// the test drains it. Drives the core without a display.

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/application.hpp"
#include "platform/tray.hpp"

namespace korvel::testing {

struct MemoryWindow final : platform::Window {
  explicit MemoryWindow(platform::WindowSpec s) : spec(std::move(s)), label_(spec.settings.label) {}
  const std::string& label() const override { return label_; }
  std::string url() const override { return spec.url; }
  std::expected<void, std::string> show() override {
    ++shows;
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
    if (done) done({});
  }

  platform::WindowSpec spec;
  bool visible = true;
  bool fail_show = false;
  int shows = 0;
  int focuses = 0;
  std::vector<std::string> scripts;

 private:
  std::string label_;
};

class MemoryApp final : public platform::Application, public platform::TrayHost {
 public:
  std::expected<void, std::string> build(const settings::AppSettings&) override { return {}; }
  std::expected<int, std::string> run(platform::AppHandlers handlers) override;

  platform::Window* find_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  std::expected<platform::Window*, std::string> create_window(
      const platform::WindowSpec& spec) override;
  void post(std::function<void()> work) override;
  void exit(int status) override;
  std::expected<void, std::string> build_tray(platform::TraySpec spec) override;

  // Test controls.
  void drain();
  void close(std::string_view label);
  MemoryWindow* window(std::string_view label);

  std::optional<int> exit_status;
  int creations = 0;
  std::optional<std::string> fail_create;  // the next creations fail with this
  std::optional<std::string> fail_tray;
  std::optional<platform::TraySpec> tray;

 private:
  std::map<std::string, std::unique_ptr<MemoryWindow>, std::less<>> windows_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace korvel::testing
