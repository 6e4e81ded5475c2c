#pragma once
// A download's file work, the same on every POSIX system: the engine writes
// into a hidden folder of the download's own beside where the file goes,
// and only a whole file is moved out, under a name no other file has.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/downloads.hpp"

namespace korvel::platform {

// A download's file while the engine writes it.
struct PartialFile {
  std::string folder;  // hidden, made for this download alone
  std::string path;    // the file the engine writes, inside `folder`
};

// Makes `folder` when it is missing, with its parents.
std::expected<void, std::string> make_folder(const std::string& folder);

// Makes `folder` as make_folder does, then the hidden folder for one
// download in it.
std::expected<PartialFile, std::string> start_partial(const std::string& folder);

// How a finished file is put under its name without replacing another. Each
// falls back to the next where the file system does not take it (renameat2's
// RENAME_NOREPLACE, hard links).
enum class Placing {
  Rename,   // a rename that fails when the name is taken
  Link,     // a hard link under the name, then the partial name removed
  Reserve,  // the name made as an empty file first, then renamed over
};

// Moves the whole file into `folder` under `name`, or else the first
// numbered form of it that no file has, and removes the hidden folder.
// Answers the name the file got.
std::expected<std::string, std::string> keep_partial(const PartialFile& file,
                                                     const std::string& folder,
                                                     const std::string& name,
                                                     Placing placing = Placing::Rename);

// Moves the whole file to `path`, replacing what is there: a place the user
// chose in the save dialog, which asked before replacing.
std::expected<void, std::string> keep_partial_as(const PartialFile& file, const std::string& path);

// Removes the hidden folder and what the engine left in it.
void discard_partial(const PartialFile& file);

// Whether a body the engine took for whole is shorter than the length its
// response announced: the engine counts a connection closed early as the
// end. An encoded body (`content_encoding` other than identity) is not
// judged, its announced length being that of the encoded form.
bool cut_short(std::uint64_t announced, std::uint64_t received, std::string_view content_encoding);

// One download's course, as every backend runs it between the engine and
// the core: the core's plan, the file written apart, and one end told.
class DownloadJob {
 public:
  using Tell = std::function<void(std::uint64_t id, const DownloadEnd& end)>;
  // `tell` hands an end to the core.
  explicit DownloadJob(Tell tell) : tell_(std::move(tell)) {}

  void set_plan(DownloadPlan plan) { plan_ = std::move(plan); }
  const DownloadPlan& plan() const { return plan_; }
  // Where the save dialog opens: the plan's folder, made first as a save
  // into it would make it, since a dialog given a folder that does not
  // exist opens in the home folder. Empty where there is none, or where it
  // cannot be made (said on standard error).
  std::string dialog_folder();

  // The file the engine is to write: in a hidden folder of the job's own,
  // in the plan's folder or beside `chosen` (the place the user picked in
  // the save dialog, which is then replaced). nullopt when that folder
  // cannot be made: the failure has been told, and the engine is to stop.
  std::optional<std::string> start(std::string chosen = {});
  // The engine wrote the whole file: it is kept under its name.
  void finished();
  // The engine stopped before the end (`why`), or was stopped: nothing is
  // kept. A failure is told unless another end was.
  void failed(std::string_view why);
  // The user closed the save dialog without choosing a place.
  void declined();
  // The program ends with the download under way: nothing is kept or told.
  void abandon();

 private:
  void tell(DownloadEnd::Kind kind, std::string name);
  void fail(const std::string& why);

  Tell tell_;
  DownloadPlan plan_;
  std::optional<PartialFile> partial_;
  std::string chosen_;
  bool told_ = false;
};

}  // namespace korvel::platform
