#pragma once
// What a failed WKWebView navigation was, from its NSError's domain and code.

#include <optional>
#include <string_view>

#include "platform/application.hpp"

namespace korvel::cocoa {

// nullopt: no failure (the navigation was cancelled or replaced by another).
std::optional<platform::LoadFailure::Kind> load_failure_kind(std::string_view domain, long code);
// Which network trouble it was; Unknown where the code does not say.
platform::LoadFailure::Cause load_failure_cause(std::string_view domain, long code);

}  // namespace korvel::cocoa
