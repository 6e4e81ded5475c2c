#include "facilities/window/window_facility.hpp"

#include <embedded.hpp>

#include <algorithm>
#include <array>
#include <functional>

namespace korvel::facilities {
namespace {

constexpr std::string_view kWindowNotFound = "window not found";

constexpr std::array<std::string_view, 31> kCommands = {
    "title", "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
    "is_enabled", "is_always_on_top", "theme", "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "get_all_windows",
    "activity_name", "scene_identifier", "show", "hide", "set_focus",
    "internal_toggle_maximize",
};

bool known(std::string_view command) {
  return std::ranges::find(kCommands, command) != kCommands.end();
}

Json optional_monitor_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

bool contains(const platform::Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y &&
         x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

Json done(std::expected<void, std::string> outcome, std::optional<std::string>& error) {
  if (!outcome) error = outcome.error();
  return nullptr;
}

// A flag of the window's state, by command name.
std::optional<bool> flag(std::string_view command, const platform::WindowState& s) {
  static const std::pair<std::string_view, bool platform::WindowState::*> kFlags[] = {
      {"is_fullscreen", &platform::WindowState::fullscreen},
      {"is_minimized", &platform::WindowState::minimized},
      {"is_maximized", &platform::WindowState::maximized},
      {"is_focused", &platform::WindowState::focused},
      {"is_decorated", &platform::WindowState::decorated},
      {"is_resizable", &platform::WindowState::resizable},
      {"is_maximizable", &platform::WindowState::maximizable},
      {"is_minimizable", &platform::WindowState::minimizable},
      {"is_closable", &platform::WindowState::closable},
      {"is_visible", &platform::WindowState::visible},
      {"is_enabled", &platform::WindowState::enabled},
      {"is_always_on_top", &platform::WindowState::always_on_top},
  };
  for (const auto& [name, member] : kFlags) {
    if (name == command) return s.*member;
  }
  return std::nullopt;
}

}  // namespace

Json size_json(const platform::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

Json position_json(const platform::PhysicalPosition& point) {
  return {{"x", point.x}, {"y", point.y}};
}

Json monitor_json(const platform::Monitor& m) {
  return {
      {"name", m.name ? Json(*m.name) : Json(nullptr)},
      {"size", size_json(m.size)},
      {"position", position_json(m.position)},
      {"workArea",
       {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}},
      {"scaleFactor", m.scale_factor},
  };
}

WindowFacility::WindowFacility(platform::Application& app) : app_(app) {}

bool WindowFacility::handle(std::string_view command, const Call& call, const Resolver& resolver,
                            const std::vector<CommandGrant>& /*grants*/) {
  if (!known(command)) return false;
  const Json& args = call.args();
  auto label = read_optional_arg<std::string>(args, "label", command);
  if (!label) {
    resolver.reject(label.error());
    return true;
  }
  platform::Window* window = app_.find_window(label->value_or(call.window_label));
  if (!window) {
    resolver.reject(std::string(kWindowNotFound));
    return true;
  }

  std::optional<std::string> error;
  Json answer;
  if (auto f = flag(command, window->state())) {
    answer = *f;
  } else if (command == "title") {
    answer = window->state().title;
  } else if (command == "inner_size") {
    answer = size_json(window->state().inner_size);
  } else if (command == "outer_size") {
    answer = size_json(window->state().outer_size);
  } else if (command == "inner_position") {
    answer = position_json(window->state().inner_position);
  } else if (command == "outer_position") {
    answer = position_json(window->state().outer_position);
  } else if (command == "scale_factor") {
    answer = window->state().scale_factor;
  } else if (command == "theme") {
    answer = window->state().theme == settings::Theme::Dark ? "dark" : "light";
  } else if (command == "current_monitor") {
    answer = optional_monitor_json(window->current_monitor());
  } else if (command == "primary_monitor") {
    answer = optional_monitor_json(app_.primary_monitor());
  } else if (command == "available_monitors") {
    answer = Json::array();
    for (const auto& m : app_.monitors()) answer.push_back(monitor_json(m));
  } else if (command == "monitor_from_point") {
    auto x = read_arg<double>(args, "x", command);
    if (!x) error = x.error();
    auto y = read_arg<double>(args, "y", command);
    if (x && !y) error = y.error();
    if (x && y) {
      auto monitors = app_.monitors();
      auto it = std::ranges::find_if(monitors, [&](const auto& m) { return contains(m, *x, *y); });
      answer = it == monitors.end() ? Json(nullptr) : monitor_json(*it);
    }
  } else if (command == "cursor_position") {
    auto point = app_.cursor_position();
    if (point) {
      answer = position_json(*point);
    } else {
      error = point.error();
    }
  } else if (command == "get_all_windows") {
    answer = app_.window_labels();
  } else if (command == "activity_name" || command == "scene_identifier") {
    answer = nullptr;  // they name nothing on a desktop
  } else if (command == "show") {
    answer = done(window->show(), error);
  } else if (command == "hide") {
    answer = done(window->hide(), error);
  } else if (command == "set_focus") {
    answer = done(window->focus(), error);
  } else if (command == "internal_toggle_maximize") {
    const auto s = window->state();
    answer = nullptr;
    if (s.resizable && s.maximizable) answer = done(window->set_maximized(!s.maximized), error);
  }

  if (error) {
    resolver.reject(std::move(*error));
  } else {
    resolver.resolve(std::move(answer));
  }
  return true;
}

std::vector<std::string> WindowFacility::page_scripts() const {
  return {std::string(korvel::embedded("window.js"))};
}

}  // namespace korvel::facilities
