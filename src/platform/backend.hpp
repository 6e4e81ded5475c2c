#pragma once
// Everything a desktop backend provides to the core.

#include <memory>
#include <string>

#include "platform/application.hpp"
#include "platform/directories.hpp"
#include "platform/launcher.hpp"
#include "platform/notifications.hpp"
#include "platform/tray.hpp"

namespace korvel::platform {

struct Backend {
  std::unique_ptr<Application> app;
  TrayHost* tray = nullptr;  // owned by `app`
  std::unique_ptr<NotificationCenter> notifications;
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<Directories> directories;
  // The web engine's version, such as "2.50.6".
  std::string runtime_version;
};

}  // namespace korvel::platform
