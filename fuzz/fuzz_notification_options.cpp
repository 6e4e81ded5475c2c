// The notification options reader: any JSON value, and the object and array
// forms of the same options read alike (the same options, or the same error).

#include "fuzz_support.hpp"
#include "facilities/notification/notification_options.hpp"

using namespace korvel;

namespace {

constexpr std::size_t kMembers = std::size(facilities::kNotificationOptionMembers);

// An absent id is random, so it is left out of the comparison.
bool same(const std::expected<facilities::NotificationOptions, std::string>& a,
          const std::expected<facilities::NotificationOptions, std::string>& b, bool random_id) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  if (!random_id) return *a == *b;
  auto x = *a, y = *b;
  x.id = y.id = 0;
  return x == y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = fuzz::page_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const auto read = facilities::read_notification_options(*value);

  if (value->is_array() && value->size() <= kMembers) {
    fuzz::Json object = fuzz::Json::object();
    for (std::size_t i = 0; i < value->size(); ++i)
      object[facilities::kNotificationOptionMembers[i]] = (*value)[i];
    fuzz::check(same(read, facilities::read_notification_options(object), value->empty()),
                "an array reads as the object of the same members");
  }
  if (value->is_object()) {
    // Known members that fill the first positions have an array form.
    std::size_t known = 0;
    while (known < kMembers && value->contains(facilities::kNotificationOptionMembers[known]))
      ++known;
    std::size_t present = 0;
    for (const char* name : facilities::kNotificationOptionMembers)
      present += value->contains(name);
    if (present == known) {
      fuzz::Json array = fuzz::Json::array();
      for (std::size_t i = 0; i < known; ++i)
        array.push_back(value->at(facilities::kNotificationOptionMembers[i]));
      fuzz::check(same(read, facilities::read_notification_options(array), known == 0),
                  "an object reads as the array of the same members");
    }
  }
  return 0;
}
