#include "platform/application.hpp"


namespace korvel::platform {

std::string window_exists_text(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

}  // namespace korvel::platform
