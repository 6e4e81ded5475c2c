#pragma once
// Page events: pages listen for named events and send them to each other;
// the window system raises its own `host://` events through the same path.
// An event reaches a listening page as a script evaluated in it.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "facilities/event/host_events.hpp"
#include "bridge/page_loads.hpp"
#include "platform/application.hpp"

namespace korvel::facilities {

inline constexpr std::string_view kEventNameReason =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The page global that delivers events to the listeners.
inline constexpr std::string_view kListenersFunction =
    "__internal_unstable_listeners_function_id__";

// Who an event is for, and who a listener listens as.
enum class EventTargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
  EventTargetKind kind = EventTargetKind::Any;
  std::string label;  // empty for Any and App

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// The `kind` text of a target kind ("Any", "AnyLabel", ...).
std::string_view event_target_kind_name(EventTargetKind kind);
bool event_target_kind_has_label(EventTargetKind kind);

// Letters, digits (Unicode) and "-", "/", ":", "_" only.
bool valid_event_name(std::string_view name);

// Reads one of the six target shapes; the error is the reason for the
// argument-error text.
std::expected<EventTarget, std::string> parse_event_target(const Json& value);
Json event_target_json(const EventTarget& target);

// Whether an emission to `event_target` reaches a listener registered with
// `entry_target`.
bool event_target_reaches(const EventTarget& event_target, const EventTarget& entry_target);

// The script that records a listener in the page.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler);
// The script that hands an event to the page's listeners `ids`. The event
// travels as JSON text that the page parses: a script literal as deep as a
// page may nest its payload would be too deep for the script parser.
std::string emit_script(std::string_view event, const Json& payload,
                        std::span<const std::uint32_t> ids);

class EventFacility final : public CommandFacility {
 public:
  // `loads` must outlive the facility. UI thread only: its commands,
  // emissions and the pages' reports all come there, where scripts are
  // evaluated. Listeners belong to the page load that registered them;
  // forget_page() drops them when it ends.
  explicit EventFacility(PageLoads& loads);

  // A window-system event about one window (`host://resize`, ...), addressed
  // to that window. UI thread.
  void emit_window_event(const std::string& window_label, const std::string& event,
                         const Json& payload);
  // An event addressed to every listener (`host://window-created`, ...). UI thread.
  void emit_all(const std::string& event, const Json& payload);

  // The window system's report about one window, as the backend gives it:
  // news goes out as `host://` events, to that window or, for a new window,
  // to everyone. UI thread.
  void window_event(const std::string& window_label, const platform::WindowEvent& event);

  // Drops the entries of the page of window `label`, which went away, so a
  // new page or a later window of the same label starts without them.
  void forget_page(const std::string& label);

 private:
  struct Entry {
    std::uint32_t id;
    EventTarget target;
  };
  struct PageListeners {
    std::uint64_t load = 0;
    std::map<std::string, std::vector<Entry>, std::less<>> events;
  };
  struct Registry {
    std::map<std::string, PageListeners, std::less<>> pages;  // by window label
  };
  // The page to evaluate in, and the ids it gets.
  struct Delivery {
    std::string label;
    std::uint64_t load;
    std::vector<std::uint32_t> ids;
  };

  void listen(const Request& request, const Resolver& resolver);
  Outcome unlisten(const Request& request);
  Outcome emit(const Request& request);
  Outcome emit_to(const Request& request);

  void deliver(std::string_view event, const EventTarget& target, const Json& payload);
  std::vector<Delivery> collect(std::string_view event, const EventTarget& target) const;

  PageLoads& loads_;
  WindowEventFilter window_events_;  // UI thread
  std::uint32_t next_id_ = 1;
  // Shared with listen scripts still being evaluated when they finish.
  std::shared_ptr<Registry> registry_;
};

}  // namespace korvel::facilities
