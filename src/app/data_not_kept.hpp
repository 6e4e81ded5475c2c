#pragma once
// What the program says when the directory that keeps the login and the
// pages' storage cannot be written: a line on standard error, and once a
// start a desktop notification, since a program started from the menu has
// nobody reading its standard error, and a user asked for the login at
// every start would not know why.

#include <string>
#include <string_view>

#include "platform/notifications.hpp"

namespace korvel::app {

inline constexpr std::string_view kDataNotKeptTitle = "無法保存登入與網頁資料";

// "korvel: warning: the data directory ... cannot be written (why): ..."
std::string data_not_kept_line(std::string_view directory, std::string_view why);

// The notification for program `identity`, naming the directory.
platform::DesktopNotification data_not_kept_notice(std::string_view identity,
                                                   std::string_view directory);

}  // namespace korvel::app
