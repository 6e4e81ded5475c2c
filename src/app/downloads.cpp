/*
 * Decides where a page's download goes and follows it to its end. plan() either refuses, or picks
 * a folder or the save dialog and records the download in open_ under a fresh id. ended() takes
 * that id, removes the record, and either notifies the user or remembers in declined_ that the
 * page's question was declined. Later calls to plan() read both maps, so each planned download has
 * to be reported to ended(), or an unanswered dialog blocks further ones.
 */
#include "app/downloads.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "support/file_names.hpp"
#include "support/posix_path.hpp"

namespace korvel::app {
namespace {

// The length is checked first because a view need not end in NUL. The comparison ignores ASCII
// case and does not depend on the locale.
bool starts_with_scheme(std::string_view address, std::string_view scheme) {
  return address.size() >= scheme.size() &&
         g_ascii_strncasecmp(address.data(), scheme.data(), scheme.size()) == 0;
}

}  // namespace

std::optional<std::string> download_folder(const std::optional<std::string>& downloads,
                                           const std::optional<std::string>& home) {
  namespace path = support::posix_path;
  // Both paths are normalized, so a different spelling of the home folder is still recognised
  // below.
  const auto normal_home = home ? std::optional(path::normalize(*home)) : std::nullopt;
  if (downloads && path::is_absolute(*downloads)) {
    // With home and downloads both "/home/ann", the comparison fails and the result is
    // "/home/ann/Downloads". Without a home, the comparison with nullopt lets any absolute folder
    // but "/" through.
    const std::string folder = path::normalize(*downloads);
    // The user-dirs rules mark a folder the user turned off as the home folder.
    if (folder != "/" && folder != normal_home) return folder;
  }
  if (!normal_home || !path::is_absolute(*normal_home)) return std::nullopt;
  return path::join({*normal_home, "Downloads"});
}

bool own_download(const settings::Url& service, std::string_view page, std::string_view source) {
  if (!settings::is_own_page(service, page)) return false;
  // A data address names no site of its own, so the page check above has to be enough.
  if (starts_with_scheme(source, "data:")) return true;
  if (starts_with_scheme(source, "blob:")) source.remove_prefix(5);
  return settings::is_own_page(service, source);
}

Downloads::Downloads(const settings::AppSettings& settings,
                     const platform::Directories& directories, Tell tell,
                     support::RateLimitedLog& log)
    : service_(settings.service_url),
      identifier_(settings.identifier),
      directories_(directories),
      tell_(std::move(tell)),
      log_(log) {}

platform::DownloadPlan Downloads::plan(const std::string& window_label,
                                       const std::optional<bridge::PageLoads::Page>& page,
                                       const platform::DownloadRequest& request) {
  using Kind = platform::DownloadPlan::Kind;
  if (!page) return refuse("window `" + window_label + "` shows no page");
  const std::string name = support::safe_file_name(request.suggested_name, kDownloadFallbackName);
  const auto folder =
      download_folder(directories_.locate(platform::BaseDirectory::Download, identifier_),
                      directories_.locate(platform::BaseDirectory::Home, identifier_));
  platform::DownloadPlan plan;
  plan.name = name;
  if (own_download(service_, page->url, request.source)) {
    if (!folder) {
      // The user is told here because a refused plan gets no record, so ended() would have nothing
      // to report.
      tell(kDownloadFailedTitle, name);
      return refuse("there is no home folder to save " + name + " in");
    }
    plan.kind = Kind::Save;
    plan.folder = *folder;
  } else {
    // A page of another site never writes on its own. The save dialog asks
    // the user instead of refusing outright, so that a file the user wants
    // from such a page can still be had, by the user's choice alone.
    if (std::ranges::any_of(open_, [](const auto& o) { return o.second.asking; }))
      return refuse("the save dialog is already open");
    // The load number is compared, not just the window, so a new document in the same window may
    // ask again.
    if (auto d = declined_.find(window_label); d != declined_.end() && d->second == page->load)
      return refuse("the user declined this page's last download");
    plan.kind = Kind::Ask;
    // A missing folder does not stop a download that asks; the plan then just carries an empty
    // one.
    plan.folder = folder.value_or("");
    plan.dialog_title = kDownloadDialogTitle;
  }
  plan.id = next_id_++;
  // Only accepted downloads reach this point. The asking flag is what holds back a second dialog
  // until ended() removes the entry.
  open_[plan.id] = {window_label, page->load, plan.kind == Kind::Ask};
  return plan;
}

void Downloads::ended(std::uint64_t id, const platform::DownloadEnd& end) {
  const auto it = open_.find(id);
  // An unknown id, or a second end for the same download, is ignored.
  if (it == open_.end()) return;
  // Copied because erasing the entry invalidates the iterator, and the label and load are still
  // needed below.
  const Open open = it->second;
  open_.erase(it);
  switch (end.kind) {
    case platform::DownloadEnd::Kind::Saved: tell(kDownloadSavedTitle, end.name); break;
    case platform::DownloadEnd::Kind::Failed: tell(kDownloadFailedTitle, end.name); break;
    // The load stored is the one that started the download. If the window has moved on to another
    // page meanwhile, that page's number differs and it can still ask.
    case platform::DownloadEnd::Kind::Declined: declined_[open.window_label] = open.load; break;
  }
}

platform::DownloadPlan Downloads::refuse(const std::string& why) {
  log_.write("korvel: refused a download: " + why);
  return {};
}

void Downloads::tell(std::string_view title, const std::string& name) {
  if (!tell_) return;
  platform::DesktopNotification notification;
  notification.identity = identifier_;
  notification.title = std::string(title);
  notification.text = name;
  tell_(std::move(notification));
}

}  // namespace korvel::app
