#pragma once
// Whether two JSON values are the same value of the same types: Json's ==
// holds 0 and 0u equal, and -0.0 and 0.0, where a command reading them may not.

#include <cstring>

#include "bridge/command.hpp"

namespace korvel::test {

inline bool same_json(const bridge::Json& a, const bridge::Json& b) {
  using Json = bridge::Json;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x.key() != y.key() || !same_json(*x, *y)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: return a == b;
  }
}

}  // namespace korvel::test
