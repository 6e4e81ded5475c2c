/*
 * Turns a page's JSON into NotificationOptions, or into a message that names the member at fault.
 * read_notification_options runs the kReaders table, which lies parallel to
 * kNotificationOptionMembers: the same index gives a member's name and the function that checks
 * and stores it. Objects are looked up by name and arrays by position, but both go through the
 * same readers and so obey the same type rules. The first reader to fail ends the work, and the
 * partly filled options are dropped.
 */
#include "facilities/notification/notification_options.hpp"

#include <array>
#include <initializer_list>
#include <limits>
#include <random>
#include <string_view>

#include "bridge/command.hpp"
#include "settings/url.hpp"

namespace korvel::facilities {
namespace {

using Json = nlohmann::json;
using Result = std::expected<void, std::string>;

// The views need to live only for the call. Temporaries in the braces, such as a std::to_string
// result, last to the end of the full expression, so passing them is fine.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Puts the place after the problem: "missing field `id`" with the path "attachments[0]" gives
// "missing field `id` at `attachments[0]`".
std::unexpected<std::string> fail(std::string_view problem, std::string_view path) {
  return std::unexpected(cat({problem, " at `", path, "`"}));
}

std::unexpected<std::string> wrong_type(const Json& value, std::string_view expected,
                                        std::string_view path) {
  return fail(cat({"invalid type: ", bridge::json_type_name(value), ", expected ", expected}),
              path);
}

// Each thread seeds its own engine once, so no lock is needed. The cast wraps the unsigned draw
// into the signed range, so ids may be negative: 4294967295 becomes -1. Nothing here checks a
// number against ids already in use.
std::int32_t random_id() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::int32_t>(engine());
}

Result read_id(const Json& v, std::string_view path, std::int32_t& out) {
  constexpr auto kExpected = "a 32-bit signed integer";
  // True for signed and unsigned integers alike, but not for floats, so 5.0 is refused even though
  // its value is whole.
  if (!v.is_number_integer()) return wrong_type(v, kExpected, path);
  // Unsigned values are read as 64-bit unsigned before the range test. Read as signed,
  // 18446744073709551615 would turn into -1 and pass.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // The limit is cast so that both sides compare as unsigned: 2147483647 passes and 2147483648
    // is refused.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(cat({"invalid value: integer `", v.dump(), "`, expected ", kExpected}), path);
    out = static_cast<std::int32_t>(u);
    return {};
  }
  const auto i = v.get<std::int64_t>();
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
    return fail(cat({"invalid value: integer `", v.dump(), "`, expected ", kExpected}), path);
  out = static_cast<std::int32_t>(i);
  return {};
}

// A value of a type the bridge's argument reader knows, in its words.
template <typename T>
Result read_as(const Json& v, std::string_view path, T& out) {
  // The converter's own message becomes the problem text and gains the path; `out` is written only
  // on success.
  auto value = bridge::detail::convert<T>(v);
  if (!value) return fail(value.error(), path);
  out = std::move(*value);
  return {};
}

Result read_string(const Json& v, std::string_view path, std::string& out) {
  return read_as(v, path, out);
}

Result read_optional_string(const Json& v, std::string_view path, std::optional<std::string>& out) {
  // Null clears the value, which leaves the same state as omitting the member.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // The type is tested here instead of through read_as so that the message can say null is
  // accepted too.
  if (!v.is_string()) return wrong_type(v, "a string or null", path);
  out = v.get<std::string>();
  return {};
}

Result read_bool(const Json& v, std::string_view path, bool& out) { return read_as(v, path, out); }

Result read_strings(const Json& v, std::string_view path, std::vector<std::string>& out) {
  if (!v.is_array()) return wrong_type(v, "an array of strings", path);
  // Lines gather in a local list and move to `out` at the end, so a bad entry leaves `out` as it
  // was.
  std::vector<std::string> lines;
  lines.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string line;
    // The index goes into the path, so a wrong third line is reported at `inboxLines[2]`.
    if (auto r = read_string(v[i], cat({path, "[", std::to_string(i), "]"}), line); !r) return r;
    lines.push_back(std::move(line));
  }
  out = std::move(lines);
  return {};
}

// Expects one member whose name picks the kind: {"at": {...}} gives Kind::at with the inner object
// stored as it came, its members unchecked.
Result read_schedule(const Json& v, std::string_view path,
                     std::optional<NotificationSchedule>& out) {
  using Kind = NotificationSchedule::Kind;
  constexpr std::array<std::pair<std::string_view, Kind>, 3> kKinds{
      {{"at", Kind::at}, {"interval", Kind::interval}, {"every", Kind::every}}};
  constexpr auto kExpected = "an object naming one of `at`, `interval`, `every`, or null";
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_object()) return wrong_type(v, kExpected, path);
  // Both {} and an object with two kinds are refused here. The test also makes it valid to
  // dereference begin() below.
  if (v.size() != 1) return fail(cat({"invalid value: map, expected ", kExpected}), path);
  const auto first = v.begin();
  const std::string& name = first.key();
  const Json& inner = first.value();
  for (const auto& [kind_name, kind] : kKinds) {
    // The match is exact, case included, so "At" runs through the whole table and ends as an
    // unknown variant.
    if (name != kind_name) continue;
    if (!inner.is_object()) return wrong_type(inner, "an object", cat({path, ".", name}));
    out = NotificationSchedule{kind, inner};
    return {};
  }
  return fail(cat({"unknown variant `", name, "`, expected one of `at`, `interval`, `every`"}),
              path);
}

Result read_attachments(const Json& v, std::string_view path,
                        std::vector<NotificationAttachment>& out) {
  if (!v.is_array()) return wrong_type(v, "an array of attachments", path);
  std::vector<NotificationAttachment> list;
  list.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& entry = v[i];
    const auto at = cat({path, "[", std::to_string(i), "]"});
    if (!entry.is_object()) return wrong_type(entry, "an attachment object", at);
    NotificationAttachment a;
    // Both fields must be known to exist before the lookups below: operator[] on a const JSON
    // object has no defined result for a missing key.
    if (!entry.contains("id")) return fail("missing field `id`", at);
    if (!entry.contains("url")) return fail("missing field `url`", at);
    if (auto r = read_string(entry["id"], at + ".id", a.id); !r) return r;
    if (auto r = read_string(entry["url"], at + ".url", a.url); !r) return r;
    // The parse is only a test; the attachment keeps the text as the page wrote it, not a
    // normalized form.
    if (!settings::Url::parse(a.url))
      return fail(
          cat({"invalid value: string ", entry["url"].dump(), ", expected an absolute address"}),
          at + ".url");
    list.push_back(std::move(a));
  }
  out = std::move(list);
  return {};
}

Result read_extra(const Json& v, std::string_view path, Json& out) {
  // Null is refused here, unlike for the optional strings; an empty map comes from leaving the
  // member out.
  if (!v.is_object()) return wrong_type(v, "a map", path);
  out = v;
  return {};
}

using MemberReader = Result (*)(const Json&, std::string_view, NotificationOptions&);

// Binds a field and a reader at compile time, so each instantiation is a plain function that fits
// a MemberReader pointer. The member's name serves as the root of the error path. kReaders takes
// its length from the name list: a name added without a reader would leave a null pointer at the
// end, and two swapped entries of the same type would still compile.
template <auto Field, auto Read>
Result member(const Json& v, std::string_view name, NotificationOptions& o) {
  return Read(v, name, o.*Field);
}

using O = NotificationOptions;
// One reader a member, in the order of kNotificationOptionMembers, which
// gives each its name.
constexpr std::array<MemberReader, std::size(kNotificationOptionMembers)> kReaders{
    member<&O::id, read_id>,
    member<&O::channel_id, read_optional_string>,
    member<&O::title, read_optional_string>,
    member<&O::body, read_optional_string>,
    member<&O::schedule, read_schedule>,
    member<&O::large_body, read_optional_string>,
    member<&O::summary, read_optional_string>,
    member<&O::action_type_id, read_optional_string>,
    member<&O::group, read_optional_string>,
    member<&O::group_summary, read_bool>,
    member<&O::sound, read_optional_string>,
    member<&O::inbox_lines, read_strings>,
    member<&O::icon, read_optional_string>,
    member<&O::large_icon, read_optional_string>,
    member<&O::icon_color, read_optional_string>,
    member<&O::attachments, read_attachments>,
    member<&O::extra, read_extra>,
    member<&O::ongoing, read_bool>,
    member<&O::auto_cancel, read_bool>,
    member<&O::silent, read_bool>,
};

}  // namespace

std::expected<NotificationOptions, std::string> read_notification_options(const Json& value) {
  NotificationOptions options;
  if (value.is_object()) {
    // Goes by the table and not by the object's own order, so with two bad members the one earlier
    // in the table is reported.
    for (std::size_t i = 0; i < kReaders.size(); ++i) {
      const auto it = value.find(kNotificationOptionMembers[i]);
      if (it == value.end()) continue;
      if (auto r = kReaders[i](*it, kNotificationOptionMembers[i], options); !r)
        return std::unexpected(r.error());
    }
  } else if (value.is_array()) {
    // Positions past the last member have no meaning; refuse them rather
    // than guess.
    if (value.size() > kReaders.size())
      return std::unexpected(
          cat({"invalid length ", std::to_string(value.size()), ", expected at most ",
               std::to_string(kReaders.size()), " elements"}));
    // Only as many readers run as there are elements: an array of three sets id, channel_id and
    // title and leaves the rest at their defaults.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto r = kReaders[i](value[i], kNotificationOptionMembers[i], options); !r)
        return std::unexpected(r.error());
    }
  } else {
    return std::unexpected(
        cat({"invalid type: ", bridge::json_type_name(value), ", expected an object or an array"}));
  }
  // Tests for presence, not value, because 0 is both the default and an id a page may choose:
  // {"id": 0} keeps 0, while {} and [] get a random one. In an array the id is the first element,
  // so any element at all means it was given.
  const bool has_id = value.is_object() ? value.contains("id") : !value.empty();
  if (!has_id) options.id = random_id();
  return options;
}

}  // namespace korvel::facilities
