#pragma once
// The tray's menu as com.canonical.dbusmenu describes it: entry 0 is the
// root, entries 1 to n are the items in order, and the layout never
// changes. Every method of the interface is answered here from plain
// values; the bus side only converts them. A refused call is an error text
// that goes back as org.freedesktop.DBus.Error.InvalidArgs.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/tray.hpp"

namespace korvel::gtk {

class DbusMenuModel {
 public:
  using Value = std::variant<bool, std::string>;
  // Name and value, in the order they are reported.
  using Properties = std::vector<std::pair<std::string, Value>>;
  struct Node {
    std::int32_t id = 0;
    Properties properties;
    std::vector<Node> children;
  };
  struct Event {
    std::int32_t id = 0;
    std::string name;  // "clicked", "hovered", "opened", ...
  };
  // What a batch of events did.
  struct Events {
    std::vector<std::string> chosen;     // ids of the items clicked, for the menu handler
    std::vector<std::int32_t> unknown;  // entries that do not exist
  };
  struct Updates {
    std::vector<std::int32_t> needed;   // entries whose layout the host should read again
    std::vector<std::int32_t> unknown;  // entries that do not exist
  };

  // Accelerators are left out: tray menus show no shortcuts.
  explicit DbusMenuModel(std::span<const platform::MenuItemSpec> items);

  std::uint32_t revision() const;
  bool has(std::int32_t id) const;

  // An entry's properties, limited to `names` unless that is empty; `id`
  // must name an entry.
  Properties properties(std::int32_t id, std::span<const std::string> names) const;

  // GetLayout: the subtree under `parent`, `depth` levels deep (-1: all).
  std::expected<Node, std::string> layout(std::int32_t parent, std::int32_t depth,
                                          std::span<const std::string> names) const;
  // GetGroupProperties: every entry when `ids` is empty; unknown ids are left out.
  std::vector<std::pair<std::int32_t, Properties>> group_properties(
      std::span<const std::int32_t> ids, std::span<const std::string> names) const;
  // GetProperty.
  std::expected<Value, std::string> property(std::int32_t id, const std::string& name) const;

  // Event: the item ids a click chose (none for other events, the root or a
  // disabled item).
  std::expected<std::vector<std::string>, std::string> event(std::int32_t id,
                                                             std::string_view name) const;
  // EventGroup: refused only when no event names an entry.
  std::expected<Events, std::string> event_group(std::span<const Event> events) const;

  // AboutToShow: whether the host should read the layout again.
  std::expected<bool, std::string> about_to_show(std::int32_t id) const;
  // AboutToShowGroup: refused only when no id names an entry.
  std::expected<Updates, std::string> about_to_show_group(std::span<const std::int32_t> ids) const;

 private:
  struct Item {
    std::string id;
    std::string label;
    bool enabled = true;
  };
  bool apply(std::int32_t id, std::string_view event, std::vector<std::string>& chosen) const;

  std::vector<Item> items_;
};

// dbusmenu labels mark access keys with "_"; a literal one is doubled.
std::string menu_label(std::string_view text);

}  // namespace korvel::gtk
