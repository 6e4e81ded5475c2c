// The system's folders, read from Foundation for locate_macos().

#include "platform/cocoa/cocoa_directories.hpp"

#import <Foundation/Foundation.h>

#include "platform/cocoa/mac_directories.hpp"
#include "platform/cocoa/ns_text.hpp"

namespace korvel::cocoa {
namespace {

std::optional<std::string> user_folder(NSSearchPathDirectory directory) {
  NSArray<NSString*>* paths = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, YES);
  return optional_text_of(paths.firstObject);
}

MacFolders current_folders() {
  @autoreleasepool {
    MacFolders f;
    f.home = optional_text_of(NSHomeDirectory());
    f.library = user_folder(NSLibraryDirectory);
    f.application_support = user_folder(NSApplicationSupportDirectory);
    f.caches = user_folder(NSCachesDirectory);
    f.desktop = user_folder(NSDesktopDirectory);
    f.documents = user_folder(NSDocumentDirectory);
    f.downloads = user_folder(NSDownloadsDirectory);
    f.movies = user_folder(NSMoviesDirectory);
    f.music = user_folder(NSMusicDirectory);
    f.pictures = user_folder(NSPicturesDirectory);
    f.public_folder = user_folder(NSSharedPublicDirectory);
    f.temporary = optional_text_of(NSTemporaryDirectory());
    f.resources = optional_text_of(NSBundle.mainBundle.resourcePath);
    return f;
  }
}

class MacDirectories final : public platform::Directories {
 public:
  std::optional<std::string> locate(platform::BaseDirectory directory,
                                    std::string_view identifier) const override {
    return locate_macos(directory, current_folders(), identifier);
  }

  std::string working_directory() const override {
    @autoreleasepool {
      return optional_text_of(NSFileManager.defaultManager.currentDirectoryPath).value_or("/");
    }
  }
};

}  // namespace

std::unique_ptr<platform::Directories> make_directories() {
  return std::make_unique<MacDirectories>();
}

}  // namespace korvel::cocoa
