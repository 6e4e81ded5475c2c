// The tray's menu as com.canonical.dbusmenu describes it, in plain values.
#include "platform/gtk/dbusmenu_model.hpp"

#include <algorithm>
#include <cstddef>

namespace korvel::gtk {
namespace {

// The menu never changes, so its layout has a single revision.
constexpr std::uint32_t kLayoutRevision = 1;

// One wording for an unknown entry, shared by layout, property, event and about_to_show.
std::string unknown_id(std::int32_t id) { return "no menu item with id " + std::to_string(id); }

}  // namespace

// "save_as" becomes "save__as". The reservation fits a text without underscores; each doubled one
// may make the string grow past it.
std::string menu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// An entry's number is not stored: it is the item's position plus one, so items_ has to keep the
// order given. The item's own string id is kept apart, for reporting clicks.
DbusMenuModel::DbusMenuModel(std::span<const platform::MenuItemSpec> items) {
  items_.reserve(items.size());
  for (const auto& item : items) items_.push_back({item.id, menu_label(item.text), item.enabled});
}

std::uint32_t DbusMenuModel::revision() const { return kLayoutRevision; }

// With three items, 0 to 3 pass while -1 and 4 fail. The root exists even in an empty menu.
bool DbusMenuModel::has(std::int32_t id) const {
  return id >= 0 && static_cast<std::size_t>(id) <= items_.size();
}

DbusMenuModel::Properties DbusMenuModel::properties(std::int32_t id,
                                                    std::span<const std::string> names) const {
  auto wanted = [&](std::string_view name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
  };
  Properties out;
  if (id == 0) {
    // An empty menu's root reports no properties at all, so asking property() for this one is then
    // an error.
    if (!items_.empty() && wanted("children-display"))
      out.emplace_back("children-display", std::string("submenu"));
    return out;
  }
  // Entry 1 is items_[0]. The index is not checked here: layout, group_properties and property
  // each call has() first, and a new caller must too.
  const Item& item = items_[static_cast<std::size_t>(id - 1)];
  if (wanted("type")) out.emplace_back("type", std::string("standard"));
  if (wanted("label")) out.emplace_back("label", item.label);
  if (wanted("enabled")) out.emplace_back("enabled", item.enabled);
  if (wanted("visible")) out.emplace_back("visible", true);
  return out;
}

std::expected<DbusMenuModel::Node, std::string> DbusMenuModel::layout(
    std::int32_t parent, std::int32_t depth, std::span<const std::string> names) const {
  if (!has(parent)) return std::unexpected(unknown_id(parent));
  Node node{parent, properties(parent, names), {}};
  // Only the root has children.
  if (parent == 0 && depth != 0) {
    // A negative depth stays as it is and keeps meaning no limit; a positive one counts down, so 1
    // reaches the items with 0.
    const std::int32_t next = depth < 0 ? depth : depth - 1;
    // Each k from 1 to the item count passes has(), so the result can be dereferenced unchecked.
    // The recursion stops after one level because k is never 0.
    for (std::size_t k = 1; k <= items_.size(); ++k)
      node.children.push_back(*layout(static_cast<std::int32_t>(k), next, names));
  }
  return node;
}

std::vector<std::pair<std::int32_t, DbusMenuModel::Properties>> DbusMenuModel::group_properties(
    std::span<const std::int32_t> ids, std::span<const std::string> names) const {
  std::vector<std::pair<std::int32_t, Properties>> out;
  // The loop includes both ends: three items give four entries, the root first.
  if (ids.empty()) {
    for (std::size_t id = 0; id <= items_.size(); ++id) {
      const auto entry = static_cast<std::int32_t>(id);
      out.emplace_back(entry, properties(entry, names));
    }
    return out;
  }
  // Answers follow the order asked for, and an id given twice is answered twice.
  for (std::int32_t id : ids)
    if (has(id)) out.emplace_back(id, properties(id, names));
  return out;
}

std::expected<DbusMenuModel::Value, std::string> DbusMenuModel::property(
    std::int32_t id, const std::string& name) const {
  if (!has(id)) return std::unexpected(unknown_id(id));
  // Filtering by a single name leaves at most one pair, so the front one is the answer.
  auto found = properties(id, std::span(&name, 1));
  if (found.empty())
    return std::unexpected("menu item " + std::to_string(id) + " has no property " + name);
  // The pair is part of a local vector, so without the move its string would be copied.
  return std::move(found.front().second);
}

// The result says whether the entry exists, not whether anything was chosen: a click on a disabled
// item returns true and adds nothing. Both event and event_group rely on that difference.
bool DbusMenuModel::apply(std::int32_t id, std::string_view event,
                          std::vector<std::string>& chosen) const {
  if (!has(id)) return false;
  if (id > 0 && event == "clicked") {
    const Item& item = items_[static_cast<std::size_t>(id - 1)];
    if (item.enabled) chosen.push_back(item.id);
  }
  return true;
}

std::expected<std::vector<std::string>, std::string> DbusMenuModel::event(
    std::int32_t id, std::string_view name) const {
  std::vector<std::string> chosen;
  if (!apply(id, name, chosen)) return std::unexpected(unknown_id(id));
  return chosen;
}

std::expected<DbusMenuModel::Events, std::string> DbusMenuModel::event_group(
    std::span<const Event> events) const {
  Events out;
  for (const auto& e : events)
    if (!apply(e.id, e.name, out.chosen)) out.unknown.push_back(e.id);
  // Without the empty test, an empty batch would be refused, as 0 equals 0. In a menu of three,
  // events for 1 and 9 succeed with 9 in unknown; events for 9 alone are refused.
  if (!events.empty() && out.unknown.size() == events.size())
    return std::unexpected(std::string("no event names a menu item"));
  return out;
}

std::expected<bool, std::string> DbusMenuModel::about_to_show(std::int32_t id) const {
  if (!has(id)) return std::unexpected(unknown_id(id));
  return false;
}

std::expected<DbusMenuModel::Updates, std::string> DbusMenuModel::about_to_show_group(
    std::span<const std::int32_t> ids) const {
  Updates out;
  // Only unknown is filled: the layout is fixed, so no entry ever needs reading again.
  for (std::int32_t id : ids)
    if (!has(id)) out.unknown.push_back(id);
  if (!ids.empty() && out.unknown.size() == ids.size())
    return std::unexpected(std::string("no id names a menu item"));
  return out;
}

}  // namespace korvel::gtk
