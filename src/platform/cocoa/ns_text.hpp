#pragma once
// Text between C++ and Foundation, UTF-8 both ways; for the backend's
// Objective-C++ files only.

#import <Foundation/Foundation.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvel::cocoa {

// Bytes that are not UTF-8 give the empty string.
inline NSString* ns_text(std::string_view text) {
  NSString* value =
      [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
  return value != nil ? value : @"";
}

// Nothing for nil, or for a string with no UTF-8 form.
inline std::optional<std::string> optional_text_of(NSString* value) {
  if (value == nil) return std::nullopt;
  const char* utf8 = value.UTF8String;
  if (utf8 == nullptr) return std::nullopt;
  return std::string(utf8);
}

inline std::string text_of(NSString* value) { return optional_text_of(value).value_or(""); }

}  // namespace korvel::cocoa
