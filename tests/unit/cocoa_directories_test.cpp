// Where the macOS edition places each directory, from the home directory
// and the system's folder lookups.

#include "platform/cocoa/mac_directories.hpp"

#include <gtest/gtest.h>

#include <map>

namespace korvel::cocoa {
namespace {

using platform::BaseDirectory;
using enum platform::BaseDirectory;

// Feeds made-up folder lookups to locate_macos and compares the path it gives for each directory,
// with nullopt where there is none. typical() stands for a user whose every lookup succeeded; the
// other tests start from an empty MacFolders and fill in a few fields, to show which answers are
// derived from others. No real system folder is asked for, so the paths need not exist.
MacFolders typical() {
  MacFolders f;
  f.home = "/Users/ann";
  f.library = "/Users/ann/Library";
  f.application_support = "/Users/ann/Library/Application Support";
  f.caches = "/Users/ann/Library/Caches";
  f.desktop = "/Users/ann/Desktop";
  f.documents = "/Users/ann/Documents";
  f.downloads = "/Users/ann/Downloads";
  f.movies = "/Users/ann/Movies";
  f.music = "/Users/ann/Music";
  f.pictures = "/Users/ann/Pictures";
  f.public_folder = "/Users/ann/Public";
  f.temporary = "/var/folders/xy/abc/T/";
  f.resources = "/Applications/Korvel.app/Contents/Resources";
  return f;
}

TEST(MacDirectories, EveryDirectoryOfATypicalUser) {
  // AppConfig does not follow Config: it lies under Library/Preferences, while Config and the data
  // directories share Application Support. Temp loses the trailing slash that the lookup gave it.
  const std::map<BaseDirectory, std::optional<std::string>> expected = {
      {Audio, "/Users/ann/Music"},
      {Cache, "/Users/ann/Library/Caches"},
      {Config, "/Users/ann/Library/Application Support"},
      {Data, "/Users/ann/Library/Application Support"},
      {LocalData, "/Users/ann/Library/Application Support"},
      {Document, "/Users/ann/Documents"},
      {Download, "/Users/ann/Downloads"},
      {Picture, "/Users/ann/Pictures"},
      {Public, "/Users/ann/Public"},
      {Video, "/Users/ann/Movies"},
      {Resource, "/Applications/Korvel.app/Contents/Resources"},
      {Temp, "/var/folders/xy/abc/T"},
      {AppConfig, "/Users/ann/Library/Preferences/com.korvel.desktop"},
      {AppData, "/Users/ann/Library/Application Support/com.korvel.desktop"},
      {AppLocalData, "/Users/ann/Library/Application Support/com.korvel.desktop"},
      {AppCache, "/Users/ann/Library/Caches/com.korvel.desktop"},
      {AppLog, "/Users/ann/Library/Logs/com.korvel.desktop"},
      {Desktop, "/Users/ann/Desktop"},
      {Executable, std::nullopt},
      {Font, "/Users/ann/Library/Fonts"},
      {Home, "/Users/ann"},
      {Runtime, std::nullopt},
      {Template, std::nullopt},
  };
  // Every directory the seam names has a row.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(platform::kLastBaseDirectory -
                                                      platform::kFirstBaseDirectory + 1));
  // The size check before this line ties the table to the range of the enumeration, so a directory
  // added at its end without a row here fails the test.
  const auto folders = typical();
  for (const auto& [directory, path] : expected) {
    SCOPED_TRACE(static_cast<int>(directory));
    EXPECT_EQ(locate_macos(directory, folders, "com.korvel.desktop"), path);
  }
}

TEST(MacDirectories, LibraryFoldersFallBackToTheHomeDirectory) {
  MacFolders f;
  // The trailing slash is deliberate: it must vanish from Home and must not double in the paths
  // built on it, as in /Users/bo/Library/Caches.
  f.home = "/Users/bo/";
  const std::map<BaseDirectory, std::optional<std::string>> expected = {
      {Home, "/Users/bo"},
      {Cache, "/Users/bo/Library/Caches"},
      {Data, "/Users/bo/Library/Application Support"},
      {AppCache, "/Users/bo/Library/Caches/id"},
      {AppLog, "/Users/bo/Library/Logs/id"},
      {AppConfig, "/Users/bo/Library/Preferences/id"},
      {Font, "/Users/bo/Library/Fonts"},
      // The user's own folders come only from the lookup.
      {Document, std::nullopt},
      {Download, std::nullopt},
      {Temp, std::nullopt},
  };
  for (const auto& [directory, path] : expected) {
    SCOPED_TRACE(static_cast<int>(directory));
    EXPECT_EQ(locate_macos(directory, f, "id"), path);
  }
}

TEST(MacDirectories, RelativeOrMissingAnswersCountAsNone) {
  // Only absolute paths count. The relative `caches` is passed over, and the fallback through the
  // home directory fails too because that is relative as well, so Cache has no answer.
  MacFolders f;
  f.home = "relative/home";
  f.caches = "Caches";
  f.documents = "";
  EXPECT_EQ(locate_macos(Home, f, "id"), std::nullopt);
  EXPECT_EQ(locate_macos(Cache, f, "id"), std::nullopt);
  EXPECT_EQ(locate_macos(AppLog, f, "id"), std::nullopt);
  EXPECT_EQ(locate_macos(Document, f, "id"), std::nullopt);
  // A library found by the lookup is used even without a home directory.
  f.library = "/Users/cy/Library";
  // `caches` is still the relative "Caches" here, so the result comes from the library folder with
  // /Caches added. The order is thus the direct lookup, then the library, then the home directory.
  EXPECT_EQ(locate_macos(Cache, f, "id"), "/Users/cy/Library/Caches");
  EXPECT_EQ(locate_macos(AppLog, f, "id"), "/Users/cy/Library/Logs/id");
}

}  // namespace
}  // namespace korvel::cocoa
