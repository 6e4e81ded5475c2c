/*
 * Answers pages' questions about windows and monitors, and carries out a few window operations, as
 * a list of named commands. The constructor builds the whole list and hands it to the base class;
 * the class adds no state of its own, so each answer is read from the application when the call
 * arrives. Every handler but the two constant ones ends in a query or an operation on the
 * application or one window, and all of them first go through on_window, which uses named_window
 * to turn the request into a live window or an error. The small JSON helpers give the answers
 * their shape.
 */
#include "facilities/window/window_facility.hpp"

#include <embedded.hpp>

#include <algorithm>
#include <array>
#include <functional>

namespace korvel::facilities {
namespace {

constexpr std::string_view kWindowNotFound = "window not found";

// An absent monitor becomes JSON null, which is a successful answer and not an error.
Json optional_monitor_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

// The left and top edges belong to the monitor, the right and bottom ones don't, so a point on the
// seam of two adjacent monitors matches only one: with widths of 1920 at x 0 and x 1920, x = 1920
// is in the second. The cast comes before the addition because a signed position plus an unsigned
// width would be computed unsigned: -1920 + 1000 would give 4294966376 instead of -920.
bool contains(const platform::Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y &&
         x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

// Turns an operation's outcome into a command's: success has nothing to report and answers null,
// and a failure passes its text on.
Outcome done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return nullptr;
}

// The window a call names (its own by default), handed to `run`.
using WindowRun = std::function<Outcome(platform::Window&, const Request&)>;
// The window is looked up at each call and not when the command is made, so no window pointer is
// kept between calls. The closure owns `run` but only refers to `app`.
Command::Now on_window(platform::Application& app, WindowRun run) {
  return [&app, run = std::move(run)](const Request& request) -> Outcome {
    auto window = named_window(app, request, request.call.label, kWindowNotFound);
    if (!window) return std::unexpected(std::move(window.error()));
    return run(**window, request);
  };
}

// The window's state, read through `read`.
template <typename Read>
Command state_command(platform::Application& app, std::string_view name, Read read) {
  // state() yields the whole snapshot even where `read` picks a single field of it.
  return Command::now(name, on_window(app, [read](platform::Window& window, const Request&) {
                        return Outcome(read(window.state()));
                      }));
}

}  // namespace

std::expected<platform::Window*, std::string> named_window(platform::Application& app,
                                                           const Request& request,
                                                           const std::string& own,
                                                           std::string_view not_found) {
  // Two layers: the outer one fails when the argument can't be read, the inner one is empty when
  // the page gave no label. Only the empty case falls back to `own`; a label that names no window
  // is an error and never falls back.
  auto label = request.optional_arg<std::string>("label");
  if (!label) return std::unexpected(std::move(label.error()));
  platform::Window* window = app.find_window(label->value_or(own));
  if (!window) return std::unexpected(std::string(not_found));
  return window;
}

Json size_json(const platform::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

Json position_json(const platform::PhysicalPosition& point) {
  return {{"x", point.x}, {"y", point.y}};
}

Json theme_json(settings::Theme theme) { return theme == settings::Theme::Dark ? "dark" : "light"; }

Json monitor_json(const platform::Monitor& m) {
  // The `name` key is present even for a nameless monitor, with null as its value.
  return {
      {"name", m.name ? Json(*m.name) : Json(nullptr)},
      {"size", size_json(m.size)},
      {"position", position_json(m.position)},
      {"workArea",
       {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}},
      {"scaleFactor", m.scale_factor},
  };
}

WindowFacility::WindowFacility(platform::Application& app)
    : CommandFacility("window", {std::string(korvel::embedded("window.js"))}) {
  using State = platform::WindowState;
  // Pairs a command's name with the state member it reads, so a new yes/no question takes one more
  // row: "is_focused" answers State::focused.
  static constexpr std::pair<std::string_view, bool State::*> kFlags[] = {
      {"is_fullscreen", &State::fullscreen},   {"is_minimized", &State::minimized},
      {"is_maximized", &State::maximized},     {"is_focused", &State::focused},
      {"is_decorated", &State::decorated},     {"is_resizable", &State::resizable},
      {"is_maximizable", &State::maximizable}, {"is_minimizable", &State::minimizable},
      {"is_closable", &State::closable},       {"is_visible", &State::visible},
      {"is_enabled", &State::enabled},         {"is_always_on_top", &State::always_on_top},
  };
  auto app_answer = [&app](std::function<Outcome(const Request&)> run) {
    // Needs no window, but the named one must exist, as for every command.
    return on_window(app, [run = std::move(run)](platform::Window&, const Request& request) {
      return run(request);
    });
  };

  std::vector<Command> commands = {
      state_command(app, "title", [](const State& s) { return Json(s.title); }),
      state_command(app, "inner_size", [](const State& s) { return size_json(s.inner_size); }),
      state_command(app, "outer_size", [](const State& s) { return size_json(s.outer_size); }),
      state_command(app, "inner_position",
                    [](const State& s) { return position_json(s.inner_position); }),
      state_command(app, "outer_position",
                    [](const State& s) { return position_json(s.outer_position); }),
      state_command(app, "scale_factor", [](const State& s) { return Json(s.scale_factor); }),
  };
  // `member` is captured by value since the handler runs long after this loop has ended.
  for (const auto& [name, member] : kFlags)
    commands.push_back(
        state_command(app, name, [member](const State& s) { return Json(s.*member); }));
  commands.insert(
      commands.end(),
      {
          state_command(app, "theme", [](const State& s) { return theme_json(s.theme); }),
          Command::now("current_monitor", on_window(app,
                                                    [](platform::Window& window, const Request&) {
                                                      return Outcome(optional_monitor_json(
                                                          window.current_monitor()));
                                                    })),
          Command::now("primary_monitor", app_answer([&app](const Request&) {
                         return Outcome(optional_monitor_json(app.primary_monitor()));
                       })),
          Command::now("monitor_from_point", app_answer([&app](const Request& request) -> Outcome {
                         // Both coordinates are read before the monitors are queried, so a bad
                         // argument fails with its own error, x's first.
                         auto x = request.arg<double>("x");
                         if (!x) return std::unexpected(std::move(x.error()));
                         auto y = request.arg<double>("y");
                         if (!y) return std::unexpected(std::move(y.error()));
                         auto monitors = app.monitors();
                         // Where monitors overlap, the first in the application's order wins; a
                         // point outside them all answers null.
                         auto it = std::ranges::find_if(
                             monitors, [&](const auto& m) { return contains(m, *x, *y); });
                         return it == monitors.end() ? Json(nullptr) : monitor_json(*it);
                       })),
          Command::now("available_monitors", app_answer([&app](const Request&) {
                         // Starts as an explicit array so that no monitors answer as [] and not as
                         // null.
                         Json out = Json::array();
                         for (const auto& m : app.monitors()) out.push_back(monitor_json(m));
                         return Outcome(std::move(out));
                       })),
          Command::now("cursor_position", app_answer([&app](const Request&) -> Outcome {
                         auto point = app.cursor_position();
                         if (!point) return std::unexpected(std::move(point.error()));
                         return position_json(*point);
                       })),
          Command::now("get_all_windows",
                       app_answer([&app](const Request&) { return Outcome(app.window_labels()); })),
          // They name nothing on a desktop.
          Command::now("activity_name",
                       app_answer([](const Request&) { return Outcome(nullptr); })),
          Command::now("scene_identifier",
                       app_answer([](const Request&) { return Outcome(nullptr); })),
          Command::now("show", on_window(app, [](platform::Window& w,
                                                 const Request&) { return done(w.show()); })),
          Command::now("hide", on_window(app, [](platform::Window& w,
                                                 const Request&) { return done(w.hide()); })),
          Command::now("set_focus", on_window(app, [](platform::Window& w,
                                                      const Request&) { return done(w.focus()); })),
          Command::now("internal_toggle_maximize",
                       on_window(app,
                                 [](platform::Window& w, const Request&) -> Outcome {
                                   // One snapshot serves both the check and the toggle. A window
                                   // that can't be resized or maximized is left as it is and the
                                   // call still succeeds with null, so a page can't tell this from
                                   // a toggle that was carried out.
                                   const auto s = w.state();
                                   if (!s.resizable || !s.maximizable) return nullptr;
                                   return done(w.set_maximized(!s.maximized));
                                 })),
      });
  // The list is moved away here, so further commands have to be added above.
  set_commands(std::move(commands));
}

}  // namespace korvel::facilities
