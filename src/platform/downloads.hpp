#pragma once
// Files a page hands over: what the backend asks the core about a download
// and tells it of its end. The core decides where a file goes and under
// what name; the backend talks to the engine and does the file work.

#include <cstdint>
#include <string>

namespace korvel::platform {

// A download the engine is about to write, as it reports it.
struct DownloadRequest {
  std::string source;          // the address downloaded: http(s), blob: or data:
  std::string suggested_name;  // the engine's, from the page or the response
};

// What becomes of a download.
struct DownloadPlan {
  enum class Kind {
    Save,    // into `folder`, under `name` or the next free numbered form of it
    Ask,     // the user chooses the place in the save dialog, `name` proposed
    Refuse,  // nothing is written
  };
  Kind kind = Kind::Refuse;
  std::uint64_t id = 0;      // names the download when its end is told
  std::string folder;        // Save: where the file goes; Ask: where the dialog opens
  std::string name;          // a safe file name
  std::string dialog_title;  // Ask
};

// How a download that was not refused ended.
struct DownloadEnd {
  enum class Kind {
    Saved,     // written whole, as `name`
    Failed,    // nothing was kept; `name` is what it would have been called
    Declined,  // the user closed the save dialog without choosing a place
  };
  Kind kind = Kind::Failed;
  std::string name;
};

}  // namespace korvel::platform
