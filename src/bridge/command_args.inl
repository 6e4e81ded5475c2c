#pragma once
// Argument readers; included by command.hpp, whose declarations they define.

#include <cstdint>
#include <exception>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/command.hpp"

namespace korvel::bridge::detail {

template <typename T>
inline constexpr bool is_vector = false;
template <typename T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <typename T>
std::expected<T, std::string> convert(const Json& value) {
  try {
    if constexpr (std::is_same_v<T, Json>) {
      return value;
    } else if constexpr (std::is_same_v<T, const Json*>) {
      // Any value, read in place: a copy of a deep one recurses over all of it.
      return &value;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string())
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a string");
      return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean())
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a boolean");
      return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
          auto v = value.get<std::uint64_t>();
          if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(v);
        } else {
          auto v = value.get<std::int64_t>();
          if (v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
              (v < 0 || static_cast<std::uint64_t>(v) <=
                            static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return static_cast<T>(v);
        }
        return std::unexpected("invalid value: integer `" + value.dump() + "`, out of range");
      }
      return std::unexpected("invalid type: " + json_type_name(value) + ", expected an integer");
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number())
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a number");
      return value.get<T>();
    } else if constexpr (is_vector<T>) {
      if (!value.is_array())
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a sequence");
      T out;
      out.reserve(value.size());
      for (const auto& item : value) {
        auto element = convert<typename T::value_type>(item);
        if (!element) return std::unexpected(std::move(element.error()));
        out.push_back(std::move(*element));
      }
      return out;
    } else {
      static_assert(sizeof(T) == 0, "no reader for this type");
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace korvel::bridge::detail

namespace korvel::bridge {

template <typename T>
std::expected<T, std::string> read_arg(const Json& args, std::string_view key,
                                       std::string_view command) {
  if (!args.is_object() || !args.contains(key))
    return std::unexpected(missing_key_text(command, key));
  auto value = detail::convert<T>(args.at(key));
  if (!value) return std::unexpected(invalid_args_text(key, command, value.error()));
  return value;
}

template <typename T>
std::expected<std::optional<T>, std::string> read_optional_arg(const Json& args,
                                                               std::string_view key,
                                                               std::string_view command) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return std::optional<T>{};
  auto value = detail::convert<T>(args.at(key));
  if (!value) return std::unexpected(invalid_args_text(key, command, value.error()));
  return std::optional<T>(std::move(*value));
}

template <typename T>
std::expected<std::optional<T>, std::string> read_optional_field(const Json& object,
                                                                 std::string_view field,
                                                                 std::string_view key,
                                                                 std::string_view command) {
  if (!object.contains(field) || object.at(field).is_null()) return std::optional<T>{};
  auto value = detail::convert<T>(object.at(field));
  if (!value)
    return std::unexpected(
        invalid_args_text(key, command, "field `" + std::string(field) + "`: " + value.error()));
  return std::optional<T>(std::move(*value));
}

template <typename T>
std::expected<T, std::string> read_field(const Json& object, std::string_view field,
                                         std::string_view key, std::string_view command) {
  auto value = read_optional_field<T>(object, field, key, command);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value)
    return std::unexpected(
        invalid_args_text(key, command, "missing field `" + std::string(field) + "`"));
  return std::move(**value);
}

}  // namespace korvel::bridge
