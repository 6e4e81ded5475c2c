#pragma once
// Tray icon and its menu, as the core describes them.

#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings.hpp"

namespace korvel::platform {

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // empty: none
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayClick {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};
struct TrayDoubleClick {
  MouseButton button = MouseButton::Left;
};
struct TrayEnter {};
struct TrayMove {};
struct TrayLeave {};
using TrayEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

struct TraySpec {
  settings::AppIcon icon;  // its pixels outlive the tray (the program's are compiled in)
  std::string tooltip;
  std::vector<MenuItemSpec> menu;
  std::function<void(const std::string& item_id)> on_menu;  // UI thread
  std::function<void(const TrayEvent&)> on_event;           // UI thread
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Builds the tray icon, kept until the program ends.
  virtual std::expected<void, std::string> build_tray(TraySpec spec) = 0;
};

}  // namespace korvel::platform
