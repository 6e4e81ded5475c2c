#pragma once
// What pages hear of the window system's reports: the `host://` events, their
// payloads, and which reports are news.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "platform/application.hpp"

namespace korvel::facilities {

// One event as pages hear it.
struct HostEvent {
  std::string name;
  Json payload;
  // To every listener; otherwise to the window the report is about.
  bool to_everyone = false;

  friend bool operator==(const HostEvent&, const HostEvent&) = default;
};

// The events a report about `window_label` makes (none for an opening, two
// for a creation: the window's and its web view's).
std::vector<HostEvent> host_events(std::string_view window_label,
                                   const platform::WindowEvent& event);

// Keeps to changes: per window, the position, size, scale factor, theme and
// focus last reported. A window is not focused until told; its scale factor
// and theme start as its opening says; a destroyed window is forgotten.
// UI thread.
class WindowEventFilter {
 public:
  // Whether the report is news, and pages should hear of it.
  bool passes(const std::string& window_label, const platform::WindowEvent& event);

 private:
  struct Last {
    std::optional<platform::PhysicalPosition> position;
    std::optional<platform::PhysicalSize> size;
    std::optional<double> scale_factor;
    std::optional<settings::Theme> theme;
    bool focused = false;
  };

  std::map<std::string, Last, std::less<>> windows_;
};

}  // namespace korvel::facilities
