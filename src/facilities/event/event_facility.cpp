/*
 * Carries events between pages and from the program to pages. A listen call checks its arguments,
 * runs a registration script in the calling page and, once that has succeeded, records an entry
 * under the window's label and load in the registry. An emission, from a page or from native code,
 * ends in deliver(), which collects the matching ids page by page and evaluates one script in each
 * page concerned. Nothing here locks the registry, and PageLoads belongs to the UI thread, so
 * these calls belong there too.
 */
#include "facilities/event/event_facility.hpp"

#include <embedded.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/answer_script.hpp"
#include "facilities/names.hpp"

namespace korvel::facilities {
namespace {

// Ties a kind to its name in the JSON and to whether a label goes with it; parsing, writing and
// matching all read this one table.
struct KindInfo {
  EventTargetKind kind;
  std::string_view name;
  bool has_label;
};

constexpr std::array<KindInfo, 6> kKinds = {{
    {EventTargetKind::Any, "Any", false},
    {EventTargetKind::AnyLabel, "AnyLabel", true},
    {EventTargetKind::App, "App", false},
    {EventTargetKind::Window, "Window", true},
    {EventTargetKind::Webview, "Webview", true},
    {EventTargetKind::WebviewWindow, "WebviewWindow", true},
}};

const KindInfo& info(EventTargetKind kind) {
  // The result of the search is used unchecked, so every kind passed in needs a row in kKinds.
  return *std::ranges::find(kKinds, kind, &KindInfo::kind);
}

// Which listeners an emission to a labelled (or App) target reaches, besides
// those listening as Any, which every emission reaches. Labels must be equal
// where both have one.
struct Reach {
  // The target the emission is addressed to.
  EventTargetKind event;
  // The target the listener registered with.
  EventTargetKind entry;
};
// A pair that is not listed does not match: an emission to Window "main" reaches listeners on
// Window "main" and AnyLabel "main", but not one on WebviewWindow "main".
constexpr std::array<Reach, 11> kReaches = {{
    {EventTargetKind::AnyLabel, EventTargetKind::AnyLabel},
    {EventTargetKind::AnyLabel, EventTargetKind::Window},
    {EventTargetKind::AnyLabel, EventTargetKind::Webview},
    {EventTargetKind::AnyLabel, EventTargetKind::WebviewWindow},
    {EventTargetKind::Window, EventTargetKind::AnyLabel},
    {EventTargetKind::Window, EventTargetKind::Window},
    {EventTargetKind::Webview, EventTargetKind::AnyLabel},
    {EventTargetKind::Webview, EventTargetKind::Webview},
    {EventTargetKind::WebviewWindow, EventTargetKind::AnyLabel},
    {EventTargetKind::WebviewWindow, EventTargetKind::WebviewWindow},
    {EventTargetKind::App, EventTargetKind::App},
}};

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string kind_list() {
  std::string out;
  for (const auto& k : kKinds) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(k.name) + "`";
  }
  return out;
}

std::expected<std::string, std::string> read_event_name(const Json& args,
                                                        std::string_view command) {
  auto name = read_arg<std::string>(args, "event", command);
  if (!name) return name;
  if (!valid_event_name(*name))
    return std::unexpected(invalid_args_text("event", command, kEventNameReason));
  return name;
}

// Reads the target through a pointer and parses it there; a fault found in parsing is wrapped so
// that the text names the argument and the command.
std::expected<EventTarget, std::string> read_target(const Json& args, std::string_view command) {
  auto value = read_arg<const Json*>(args, "target", command);
  if (!value) return std::unexpected(value.error());
  auto target = parse_event_target(**value);
  if (!target) return std::unexpected(invalid_args_text("target", command, target.error()));
  return target;
}

}  // namespace

std::string_view event_target_kind_name(EventTargetKind kind) { return info(kind).name; }

bool event_target_kind_has_label(EventTargetKind kind) { return info(kind).has_label; }

bool valid_event_name(std::string_view name) { return plain_name(name); }

// Names match exactly, so "window" is an unknown variant. A label is looked at only for kinds that
// have one: {"kind":"App","label":"x"} parses and the label is ignored, while {"kind":"Window"}
// fails with "missing field `label`".
std::expected<EventTarget, std::string> parse_event_target(const Json& value) {
  if (!value.is_object())
    return std::unexpected("invalid type: " + json_type_name(value) +
                           ", expected an event target object");
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(missing_field("kind"));
  if (!kind->is_string())
    return std::unexpected("invalid type: " + json_type_name(*kind) +
                           ", expected the target kind as a string");
  const auto& name = kind->get_ref<const std::string&>();
  const auto found = std::ranges::find(kKinds, std::string_view(name), &KindInfo::name);
  if (found == kKinds.end())
    return std::unexpected("unknown variant `" + name + "`, expected one of " + kind_list());
  EventTarget target{found->kind, {}};
  if (found->has_label) {
    const auto label = value.find("label");
    if (label == value.end()) return std::unexpected(missing_field("label"));
    if (!label->is_string())
      return std::unexpected("invalid type: " + json_type_name(*label) +
                             ", expected the label as a string");
    target.label = label->get<std::string>();
  }
  return target;
}

// Writes the form parse_event_target() reads, leaving the label out for kinds that have none.
Json event_target_json(const EventTarget& target) {
  Json out = {{"kind", std::string(event_target_kind_name(target.kind))}};
  if (event_target_kind_has_label(target.kind)) out["label"] = target.label;
  return out;
}

bool event_target_reaches(const EventTarget& event_target, const EventTarget& entry_target) {
  // Decided before the table and the labels: a listener on Any hears an emission to Window "a",
  // and an emission to Any reaches a listener on Window "b".
  if (event_target.kind == EventTargetKind::Any || entry_target.kind == EventTargetKind::Any)
    return true;
  const bool listed = std::ranges::any_of(kReaches, [&](const Reach& r) {
    return r.event == event_target.kind && r.entry == entry_target.kind;
  });
  if (!listed) return false;
  // The one listed pair without labels is App with App, which falls through to true.
  if (event_target_kind_has_label(event_target.kind) &&
      event_target_kind_has_label(entry_target.kind))
    return event_target.label == entry_target.label;
  return true;
}

// The page receives the event name, the id, the target and its own handler number, in that order.
// The name and the target go through the script writers because they hold text from a page; the
// two numbers need no quoting.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler) {
  return "window.__BRIDGE_EVENT_INTERNALS__.registerListener(" + bridge::script_string(event) +
         ", " + std::to_string(event_id) + ", " + bridge::script_json(event_target_json(target)) +
         ", " + std::to_string(handler) + ")";
}

std::string emit_script(std::string_view event, const Json& payload,
                        std::span<const std::uint32_t> ids) {
  const Json id_list(std::vector<std::uint32_t>(ids.begin(), ids.end()));
  // Written piece by piece: copying a deep payload into a wrapper would
  // recurse once more over all of it.
  const std::string data =
      R"({"event":)" + Json(event).dump() + R"(,"payload":)" + bridge::json_text(payload) + "}";
  // The page's function gets the event as a string of JSON text and the ids as an array, such as
  // [4,9]. A page that lacks the function skips the call instead of throwing.
  return "(function () { const fn = window['" + std::string(kListenersFunction) + "']; fn && fn(" +
         bridge::script_string(data) + ", " + id_list.dump() + ") })()";
}

namespace {

// The payload member, read in place: any value will do, and a copy of a deep
// one would recurse over all of it.
const Json& payload_of(const Json& args) {
  // Static because the function returns a reference: a missing payload is delivered as null.
  // Otherwise the reference points into `args`, which must outlive its use.
  static const Json kNull;
  if (!args.is_object()) return kNull;
  const auto it = args.find("payload");
  return it == args.end() ? kNull : *it;
}

}  // namespace

EventFacility::EventFacility(PageLoads& loads)
    : CommandFacility("event", {std::string(korvel::embedded("event.js"))}),
      loads_(loads),
      registry_(std::make_shared<Registry>()) {
  // The commands capture `this`, so the facility must stay at its address while they can be
  // called. Only listen answers later, since its answer waits for the page's script.
  set_commands({
      Command::later("listen", [this](const Request& request,
                                      const Resolver& resolver) { listen(request, resolver); }),
      Command::now("unlisten", [this](const Request& request) { return unlisten(request); }),
      Command::now("emit", [this](const Request& request) { return emit(request); }),
      Command::now("emit_to", [this](const Request& request) { return emit_to(request); }),
  });
}

void EventFacility::listen(const Request& request, const Resolver& resolver) {
  const Call& call = request.call;
  const Json& args = call.args();
  auto event = read_event_name(args, request.command);
  if (!event) return resolver.reject(event.error());
  auto target = read_target(args, request.command);
  if (!target) return resolver.reject(target.error());
  auto handler = request.arg<std::uint32_t>("handler");
  if (!handler) return resolver.reject(handler.error());

  // Taken before the script is written, which carries it; a registration that fails leaves a gap
  // in the numbers. The callback below may run after this call has returned, when a navigation
  // holds the script back, so it owns copies of what it needs and shares the registry instead of
  // using `this`.
  const std::uint32_t id = next_id_++;
  // The entry is recorded only once the page holds its side of it.
  auto record = [registry = registry_, resolver, id, event = *event, target = *target,
                 load = call.load, label = call.label](std::expected<void, std::string> done) {
    // A page that went away before the script ran ends here, with no entry left behind.
    if (!done) return resolver.reject(done.error());
    auto& page = registry->pages[label];
    // Entries of an earlier page of the window are not this page's.
    if (page.load != load) page = PageListeners{load, {}};
    page.events[event].push_back(Entry{id, target});
    resolver.resolve(id);
  };
  loads_.evaluate(call.label, call.load, listen_script(*event, id, *target, *handler),
                  std::move(record));
}

// Removes only the registry's entry and runs no script in the page. An unknown id or event, or a
// record of another load, still answers null, so unlistening twice is no error.
Outcome EventFacility::unlisten(const Request& request) {
  const Call& call = request.call;
  auto event = read_event_name(call.args(), request.command);
  if (!event) return std::unexpected(std::move(event.error()));
  auto id = request.arg<std::uint32_t>("eventId");
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto page = registry_->pages.find(call.label);
      page != registry_->pages.end() && page->second.load == call.load) {
    auto& events = page->second.events;
    if (auto entries = events.find(*event); entries != events.end()) {
      std::erase_if(entries->second, [&](const Entry& e) { return e.id == *id; });
      // Empty lists and then empty pages are dropped, so collect() does not walk leftovers.
      // `events` lies inside the page's record and must not be used once that is erased.
      if (entries->second.empty()) events.erase(entries);
    }
    if (events.empty()) registry_->pages.erase(page);
  }
  return nullptr;
}

Outcome EventFacility::emit(const Request& request) {
  const Json& args = request.args();
  auto event = read_event_name(args, request.command);
  if (!event) return std::unexpected(std::move(event.error()));
  deliver(*event, EventTarget{}, payload_of(args));
  return nullptr;
}

Outcome EventFacility::emit_to(const Request& request) {
  const Json& args = request.args();
  // The target is checked before the event name, unlike in listen(), so a call with both wrong is
  // told about the target.
  auto target = read_target(args, request.command);
  if (!target) return std::unexpected(std::move(target.error()));
  auto event = read_event_name(args, request.command);
  if (!event) return std::unexpected(std::move(event.error()));
  deliver(*event, *target, payload_of(args));
  return nullptr;
}

// The label selects listeners by the target they registered with, not by the page they live in: a
// page in window "b" that listens on Window "a" gets this event for "a".
void EventFacility::emit_window_event(const std::string& window_label, const std::string& event,
                                      const Json& payload) {
  deliver(event, EventTarget{EventTargetKind::Window, window_label}, payload);
}

void EventFacility::emit_all(const std::string& event, const Json& payload) {
  deliver(event, EventTarget{}, payload);
}

void EventFacility::window_event(const std::string& window_label,
                                 const platform::WindowEvent& event) {
  // Asked before any page event is made, so a window event that does not pass sends nothing; one
  // that passes may turn into several page events.
  if (!window_events_.passes(window_label, event)) return;
  for (const auto& e : host_events(window_label, event)) {
    if (e.to_everyone) {
      emit_all(e.name, e.payload);
    } else {
      emit_window_event(window_label, e.name, e.payload);
    }
  }
}

// Goes by label alone and drops the record whatever its load; a window without listeners has none,
// which is fine.
void EventFacility::forget_page(const std::string& label) {
  if (auto it = registry_->pages.find(label); it != registry_->pages.end())
    registry_->pages.erase(it);
}

// Returns copies, so the result stays valid if the registry changes while scripts run. With
// entries 4 on Any, 5 on Window "a" and 6 on App in one page, an emission to Window "a" gives that
// page the ids 4 and 5.
std::vector<EventFacility::Delivery> EventFacility::collect(std::string_view event,
                                                            const EventTarget& target) const {
  std::vector<Delivery> out;
  for (const auto& [label, page] : registry_->pages) {
    auto entries = page.events.find(event);
    if (entries == page.events.end()) continue;
    // The load recorded with the entries goes along, so PageLoads drops the script if the window
    // shows a newer document by then.
    Delivery delivery{label, page.load, {}};
    for (const auto& entry : entries->second) {
      if (event_target_reaches(target, entry.target)) delivery.ids.push_back(entry.id);
    }
    if (!delivery.ids.empty()) out.push_back(std::move(delivery));
  }
  return out;
}

void EventFacility::deliver(std::string_view event, const EventTarget& target,
                            const Json& payload) {
  // A name that could break out of the script's quotes is never delivered;
  // page names are checked earlier, this guards the native entries.
  if (!valid_event_name(event)) return;
  // Collected before the first script runs, which a backend may do at once.
  for (const auto& delivery : collect(event, target)) {
    // Written anew for each page because the ids differ, which also serializes the payload once
    // per page.
    loads_.evaluate(delivery.label, delivery.load, emit_script(event, payload, delivery.ids));
  }
}

}  // namespace korvel::facilities
