/*
 * Builds the two texts and sends neither: the line for standard error carries the reason, while
 * the notice names only the directory.
 */
#include "app/data_not_kept.hpp"

namespace korvel::app {

std::string data_not_kept_line(std::string_view directory, std::string_view why) {
  // The result ends without a newline, so a caller that writes it raw must add one.
  return "korvel: warning: the data directory " + std::string(directory) + " cannot be written (" +
         std::string(why) + "): the login and the pages' storage are not kept after Korvel ends";
}

platform::DesktopNotification data_not_kept_notice(std::string_view identity,
                                                   std::string_view directory) {
  platform::DesktopNotification notice;
  notice.identity = std::string(identity);
  notice.title = std::string(kDataNotKeptTitle);
  notice.text =
      std::string(directory) + " 無法寫入：Korvel 結束後須重新登入，網頁的資料也不會保留。";
  return notice;
}

}  // namespace korvel::app
