#pragma once
// The system's folders on macOS, behind plain C++ so that make_backend()
// needs none of the Objective-C++.

#include <memory>

#include "platform/directories.hpp"

namespace korvel::cocoa {

// The system's folder lookups, worked out by locate_macos().
std::unique_ptr<platform::Directories> make_directories();

}  // namespace korvel::cocoa
