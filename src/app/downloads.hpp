#pragma once
// What becomes of the files pages hand over. The service's own pages save
// into the user's download folder without a question; a page of any other
// site never writes on its own: the user is asked with the save dialog,
// one dialog at a time, and a page whose question the user declined is not
// asked for again until it is replaced. Every end is told to the user.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/page_loads.hpp"
#include "platform/directories.hpp"
#include "platform/downloads.hpp"
#include "platform/notifications.hpp"
#include "settings/settings.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::app {

// The program's own texts about downloads.
inline constexpr std::string_view kDownloadSavedTitle = "下載完成";
inline constexpr std::string_view kDownloadFailedTitle = "下載失敗";
inline constexpr std::string_view kDownloadDialogTitle = "儲存其他網站的檔案";
// The name of a file whose suggested name leaves nothing.
inline constexpr std::string_view kDownloadFallbackName = "下載";

// The user's download folder: the desktop's own (`downloads`) unless it is
// unknown or the home folder itself, else "Downloads" in `home`; nullopt
// without either.
std::optional<std::string> download_folder(const std::optional<std::string>& downloads,
                                           const std::optional<std::string>& home);

// Whether a download is the service's own: the page shown is one of its
// pages, and what is downloaded comes from it too (one of its addresses, a
// blob one of its pages made, or data the page holds), so that a frame of
// another site inside the page does not count as the page.
bool own_download(const settings::Url& service, std::string_view page, std::string_view source);

class Downloads {
 public:
  // Hands a notification to the desktop; may be called on the UI thread.
  using Tell = std::function<void(platform::DesktopNotification)>;

  // `directories` and `log` must outlive this.
  Downloads(const settings::AppSettings& settings, const platform::Directories& directories,
            Tell tell, support::RateLimitedLog& log);

  // Where a download a window's page started goes; `page` is the document
  // the window shows, if any. UI thread.
  platform::DownloadPlan plan(const std::string& window_label,
                              const std::optional<bridge::PageLoads::Page>& page,
                              const platform::DownloadRequest& request);
  // The end of a download planned here. UI thread.
  void ended(std::uint64_t id, const platform::DownloadEnd& end);

 private:
  struct Open {
    std::string window_label;
    std::uint64_t load = 0;
    bool asking = false;
  };

  platform::DownloadPlan refuse(const std::string& why);
  void tell(std::string_view title, const std::string& name);

  const settings::Url service_;
  const std::string identifier_;
  const platform::Directories& directories_;
  Tell tell_;
  support::RateLimitedLog& log_;
  std::map<std::uint64_t, Open> open_;
  // By window: the load whose save dialog the user declined.
  std::map<std::string, std::uint64_t> declined_;
  std::uint64_t next_id_ = 1;
};

}  // namespace korvel::app
