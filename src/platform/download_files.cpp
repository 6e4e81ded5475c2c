#include "platform/download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "support/file_names.hpp"
#include "support/posix_path.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::platform {
namespace {

// After "alerts (9999).csv", a folder is taken to be full of them.
constexpr unsigned kMaxNumber = 9999;

std::string failure(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Errors that can mean the file system or kernel lacks the operation, so another way is worth
// trying. EEXIST is not among them: it must reach keep_partial, which then tries the next name.
bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

int rename_exclusive(const std::string& from, const std::string& to) {
#if defined(__APPLE__)
  return renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0 ? 0 : errno;
#else
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
#endif
}

// link() fails with EEXIST on a taken name, which makes it an exclusive move. Between the two
// calls the file has both names.
int link_then_unlink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

int reserve_then_rename(const std::string& from, const std::string& to) {
  // O_EXCL makes creating the file the test for a free name, so two downloads cannot both claim
  // it.
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  // The empty placeholder must not stay behind as if it were the download.
  unlink(to.c_str());
  return error;
}

// 0, or errno: EEXIST when `to` is taken.
int place(const std::string& from, const std::string& to, Placing placing) {
  // Success and EEXIST both return at once; only an unsupported operation falls through to the
  // next way.
  int error = 0;
  switch (placing) {
    case Placing::Rename:
      error = rename_exclusive(from, to);
      if (!unsupported(error)) return error;
      [[fallthrough]];
    case Placing::Link:
      error = link_then_unlink(from, to);
      if (!unsupported(error)) return error;
      [[fallthrough]];
    case Placing::Reserve: return reserve_then_rename(from, to);
  }
  return EINVAL;
}

}  // namespace

std::expected<void, std::string> make_folder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot make " + folder + ": " + error.message());
  return {};
}

std::expected<PartialFile, std::string> start_partial(const std::string& folder) {
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  std::string pattern = folder + "/.korvel-download-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    return std::unexpected(failure("cannot make a hidden folder in", folder, errno));
  PartialFile file;
  file.folder = buffer.data();
  file.path = file.folder + "/partial";
  return file;
}

std::expected<std::string, std::string> keep_partial(const PartialFile& file,
                                                     const std::string& folder,
                                                     const std::string& name, Placing placing) {
  // Tries the numbers 0 to 9999, moving on only when a name is taken. Any other error ends the
  // search and leaves the partial file for the caller to discard.
  for (unsigned number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = support::numbered_file_name(name, number);
    const int error = place(file.path, folder + "/" + candidate, placing);
    if (error == EEXIST) continue;
    if (error != 0)
      return std::unexpected(failure("cannot write", folder + "/" + candidate, error));
    discard_partial(file);
    return candidate;
  }
  return std::unexpected("no free name for " + name + " in " + folder);
}

std::expected<void, std::string> keep_partial_as(const PartialFile& file, const std::string& path) {
  if (rename(file.path.c_str(), path.c_str()) != 0)
    return std::unexpected(failure("cannot write", path, errno));
  discard_partial(file);
  return {};
}

void discard_partial(const PartialFile& file) {
  std::error_code ignored;
  if (!file.folder.empty()) std::filesystem::remove_all(file.folder, ignored);
}

// With 1000 bytes announced and 400 received, the answer is true for no encoding or " Identity ",
// false for "gzip". An announced length of 0 is never judged.
bool cut_short(std::uint64_t announced, std::uint64_t received, std::string_view content_encoding) {
  const auto plain = [](std::string_view e) {
    while (!e.empty() && (e.front() == ' ' || e.front() == '\t')) e.remove_prefix(1);
    while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) e.remove_suffix(1);
    return e.empty() || (e.size() == 8 && g_ascii_strncasecmp(e.data(), "identity", 8) == 0);
  };
  return announced > 0 && received < announced && plain(content_encoding);
}

std::optional<std::string> DownloadJob::start(std::string chosen) {
  chosen_ = std::move(chosen);
  // Working beside the chosen file lets keep_partial_as finish with a plain rename.
  const std::string folder = chosen_.empty() ? plan_.folder
                                             : support::posix_path::parent(chosen_).value_or("/");
  auto started = start_partial(folder);
  if (!started) {
    fail(started.error());
    return std::nullopt;
  }
  partial_ = std::move(*started);
  return partial_->path;
}

std::string DownloadJob::dialog_folder() {
  if (plan_.folder.empty()) return {};
  if (auto made = make_folder(plan_.folder); !made) {
    support::RateLimitedLog::shared().write("korvel: the save dialog for " + plan_.name +
                                            " opens elsewhere: " + made.error());
    return {};
  }
  return plan_.folder;
}

void DownloadJob::finished() {
  if (told_) return;
  if (!partial_) return fail("the engine wrote nowhere");
  if (chosen_.empty()) {
    auto kept = keep_partial(*partial_, plan_.folder, plan_.name);
    if (!kept) return fail(kept.error());
    tell(DownloadEnd::Kind::Saved, *kept);
  } else {
    auto kept = keep_partial_as(*partial_, chosen_);
    if (!kept) return fail(kept.error());
    tell(DownloadEnd::Kind::Saved, support::posix_path::file_name(chosen_).value_or(chosen_));
  }
  // The hidden folder is already gone by now; this only forgets it.
  partial_.reset();
}

void DownloadJob::failed(std::string_view why) {
  // When an end was told already, or the plan refused the download, a stop is expected: what is
  // left is removed without a log line or a second report.
  if (told_ || plan_.kind == DownloadPlan::Kind::Refuse) {
    abandon();
    return;
  }
  fail(std::string(why));
}

void DownloadJob::declined() { tell(DownloadEnd::Kind::Declined, plan_.name); }

void DownloadJob::abandon() {
  if (partial_) discard_partial(*partial_);
  partial_.reset();
  // Set without calling tell_, so a late finished() or failed() stays silent.
  told_ = true;
}

// The partial file is removed before the core hears of the failure. The log line is written only
// while no end has been told.
void DownloadJob::fail(const std::string& why) {
  if (!told_)
    support::RateLimitedLog::shared().write("korvel: the download of " + plan_.name +
                                            " failed: " + why);
  if (partial_) discard_partial(*partial_);
  partial_.reset();
  tell(DownloadEnd::Kind::Failed, plan_.name);
}

void DownloadJob::tell(DownloadEnd::Kind kind, std::string name) {
  // The exchange comes first, so told_ is set even when the plan is Refuse or there is no
  // callback.
  if (std::exchange(told_, true) || plan_.kind == DownloadPlan::Kind::Refuse || !tell_) return;
  tell_(plan_.id, {kind, std::move(name)});
}

}  // namespace korvel::platform
