#pragma once
// A backend's windows by label, owned until they are destroyed. UI thread.

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"

namespace korvel::platform {

template <typename Handle>
class WindowRegistry {
 public:
  Handle* find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
  }

  // The text create_window answers when `label` is taken.
  std::expected<void, std::string> check_free(std::string_view label) const {
    if (windows_.contains(label)) return std::unexpected(window_exists_text(label));
    return {};
  }

  Handle* add(std::string label, std::unique_ptr<Handle> handle) {
    Handle* raw = handle.get();
    windows_.emplace(std::move(label), std::move(handle));
    return raw;
  }

  // Unregisters the window; its handle goes with it unless taken here.
  std::unique_ptr<Handle> remove(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    auto handle = std::move(it->second);
    windows_.erase(it);
    return handle;
  }

  bool empty() const { return windows_.empty(); }
  // Any one window, for closing them all; nullptr when there is none.
  Handle* any() const { return windows_.empty() ? nullptr : windows_.begin()->second.get(); }

 private:
  std::map<std::string, std::unique_ptr<Handle>, std::less<>> windows_;
};

}  // namespace korvel::platform
