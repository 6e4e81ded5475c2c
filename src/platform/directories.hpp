#pragma once
// Where the desktop keeps the user's and the program's directories.

#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

// The directories pages may ask for, by the numbers pages use.
enum class BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};
inline constexpr int kFirstBaseDirectory = 1;
inline constexpr int kLastBaseDirectory = 23;

class Directories {
 public:
  virtual ~Directories() = default;
  // The directory's absolute path for the program `identifier`, looked up
  // afresh on each call (the user may move them); nullopt where the system
  // has none. Any thread.
  virtual std::optional<std::string> locate(BaseDirectory directory,
                                            std::string_view identifier) const = 0;
  // The process's working directory, which relative paths start from.
  virtual std::string working_directory() const = 0;
};

}  // namespace korvel::platform
