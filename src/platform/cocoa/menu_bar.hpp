#pragma once
// The macOS menu bar, made from the model in menu_bar_model.hpp.

#include <string_view>

namespace korvel::cocoa {

// Every item sends a standard action along the responder chain.
void install_menu_bar(std::string_view product_name);

}  // namespace korvel::cocoa
