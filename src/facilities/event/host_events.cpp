#include "facilities/event/host_events.hpp"

#include <cmath>
#include <type_traits>
#include <utility>

#include "facilities/window/window_facility.hpp"

namespace korvel::facilities {
namespace {

namespace we = platform::window_events;

// Whole scale factors are written as integers, as pages have always read them.
Json scale_json(double scale) {
  // A factor of 2.0 goes out as 2, while 1.25 stays a double. The 1e9 bound keeps the cast well
  // inside the range of std::int64_t.
  if (std::isfinite(scale) && std::trunc(scale) == scale && std::fabs(scale) < 1e9)
    return static_cast<std::int64_t>(scale);
  return scale;
}

Json drag_json(const we::FileDrag& drag) {
  return {{"paths", drag.paths}, {"position", position_json(drag.position)}};
}

HostEvent to_window(std::string name, Json payload = nullptr) {
  return {std::move(name), std::move(payload), false};
}

// Replaces `last` with `value`; whether that changed it.
template <typename T>
bool update(std::optional<T>& last, const T& value) {
  // An empty optional equals no value, so the first report of a kind passes.
  if (last == value) return false;
  last = value;
  return true;
}

}  // namespace

std::vector<HostEvent> host_events(std::string_view window_label,
                                   const platform::WindowEvent& event) {
  return std::visit(
      [&](const auto& e) -> std::vector<HostEvent> {
        using E = std::decay_t<decltype(e)>;
        // Pages hear nothing of an opening, but WindowEventFilter takes its starting scale factor
        // and theme from it.
        if constexpr (std::is_same_v<E, we::Opened>) {
          return {};
        } else if constexpr (std::is_same_v<E, we::Created>) {
          const Json created = {{"label", window_label}};
          return {{"host://window-created", created, true},
                  {"host://webview-created", created, true}};
        } else if constexpr (std::is_same_v<E, we::Moved>) {
          return {to_window("host://move", position_json(e.position))};
        } else if constexpr (std::is_same_v<E, we::Resized>) {
          return {to_window("host://resize", size_json(e.size))};
        } else if constexpr (std::is_same_v<E, we::ScaleChanged>) {
          return {to_window("host://scale-change", {{"scaleFactor", scale_json(e.scale_factor)},
                                                    {"size", size_json(e.size)}})};
        } else if constexpr (std::is_same_v<E, we::FocusChanged>) {
          return {to_window(e.focused ? "host://focus" : "host://blur")};
        } else if constexpr (std::is_same_v<E, we::CloseRequested>) {
          return {to_window("host://close-requested")};
        } else if constexpr (std::is_same_v<E, we::Destroyed>) {
          return {to_window("host://destroyed")};
        } else if constexpr (std::is_same_v<E, we::ThemeChanged>) {
          return {to_window("host://theme-changed", theme_json(e.theme))};
        } else if constexpr (std::is_same_v<E, we::FileDragEntered>) {
          return {to_window("host://drag-enter", drag_json(e))};
        } else if constexpr (std::is_same_v<E, we::FileDragMoved>) {
          return {to_window("host://drag-over", drag_json(e))};
        } else if constexpr (std::is_same_v<E, we::FileDropped>) {
          return {to_window("host://drag-drop", drag_json(e))};
        } else {
          // A report type added to the variant without a branch of its own fails to compile here
          // instead of going out as a drag-leave.
          static_assert(std::is_same_v<E, we::FileDragLeft>);
          return {to_window("host://drag-leave")};
        }
      },
      event);
}

bool WindowEventFilter::passes(const std::string& window_label,
                               const platform::WindowEvent& event) {
  // Handled before the lookup below, since operator[] would create an entry again for a window
  // that is gone.
  if (std::holds_alternative<we::Destroyed>(event)) {
    if (auto it = windows_.find(window_label); it != windows_.end()) windows_.erase(it);
    return true;
  }
  Last& last = windows_[window_label];
  return std::visit(
      [&](const auto& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Opened>) {
          // Clears whatever an earlier window of this label left. With an opening at 1.5, a later
          // scale change to 1.5 is dropped and one to 2.0 passes.
          last = Last{};
          last.scale_factor = e.scale_factor;
          last.theme = e.theme;
          return true;
        } else if constexpr (std::is_same_v<E, we::Moved>) {
          return update(last.position, e.position);
        } else if constexpr (std::is_same_v<E, we::Resized>) {
          return update(last.size, e.size);
        } else if constexpr (std::is_same_v<E, we::ScaleChanged>) {
          return update(last.scale_factor, e.scale_factor);
        } else if constexpr (std::is_same_v<E, we::ThemeChanged>) {
          return update(last.theme, e.theme);
        } else if constexpr (std::is_same_v<E, we::FocusChanged>) {
          // exchange() stores the new state and returns the old one. Focus starts as false, so a
          // blur reported before any focus is dropped.
          return std::exchange(last.focused, e.focused) != e.focused;
        } else {
          return true;  // not a state: every one is news
        }
      },
      event);
}

}  // namespace korvel::facilities
