#pragma once
// The options of one page notification, read from the page's JSON.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvel::facilities {

struct NotificationAttachment {
  std::string id;
  std::string url;  // an absolute address
  bool operator==(const NotificationAttachment&) const = default;
};

// A schedule is accepted for its shape only and never acted on.
struct NotificationSchedule {
  enum class Kind { at, interval, every };
  Kind kind = Kind::at;
  nlohmann::json value = nlohmann::json::object();
  bool operator==(const NotificationSchedule&) const = default;
};

// Every member is read and type-checked; only title, body, icon and sound
// reach the desktop, the rest is dropped.
struct NotificationOptions {
  std::int32_t id = 0;
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<NotificationSchedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<NotificationAttachment> attachments;
  nlohmann::json extra = nlohmann::json::object();
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
  bool operator==(const NotificationOptions&) const = default;
};

// The JSON member names in positional order: an array is read by these
// positions, an object by these names.
inline constexpr const char* kNotificationOptionMembers[] = {
    "id",          "channelId",  "title",        "body",       "schedule",
    "largeBody",   "summary",    "actionTypeId", "group",      "groupSummary",
    "sound",       "inboxLines", "icon",         "largeIcon",  "iconColor",
    "attachments", "extra",      "ongoing",      "autoCancel", "silent"};

// Reads an object (members by name, any order, unknown ones ignored, all
// optional) or an array (members by position; trailing ones may be left
// off). An absent `id` becomes a random 32-bit number. The error is the
// reader's message, naming the member at fault.
std::expected<NotificationOptions, std::string> read_notification_options(
    const nlohmann::json& value);

}  // namespace korvel::facilities
