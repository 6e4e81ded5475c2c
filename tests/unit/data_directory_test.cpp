// The start's check of the data directory, on a real file system, and what
// the program says when it fails. (A read-only and a full file system are
// the system tests', which mount them.)

#include "platform/data_directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_not_kept.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

struct DataDirectory : ::testing::Test {
  DataDirectory() {
    std::string pattern = (fs::path(::testing::TempDir()) / "korvel-data-XXXXXX").string();
    root = mkdtemp(pattern.data());
  }
  ~DataDirectory() override {
    std::error_code ignored;
    fs::permissions(root / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(DataDirectory, IsMadeForTheUserAloneAndLeftEmpty) {
  const fs::path directory = root / "share" / "com.korvel.desktop";
  ASSERT_TRUE(platform::check_writable(directory.string()));
  struct stat st{};
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(directory));
  // Once more, as at every start: a directory that is there already.
  EXPECT_TRUE(platform::check_writable(directory.string()));
}

TEST_F(DataDirectory, AFileInTheWayIsTheReason) {
  std::ofstream(root / "share") << "x";
  const auto checked = platform::check_writable((root / "share" / "com.korvel.desktop").string());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Not a directory");
}

TEST_F(DataDirectory, ADirectoryWithoutTheRightToWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes whatever the modes say";
  fs::create_directory(root / "locked");
  fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const auto checked = platform::check_writable((root / "locked").string());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Permission denied");
}

TEST(DataNotKept, TheLineAndTheNoticeNameTheDirectory) {
  EXPECT_EQ(
      app::data_not_kept_line("/home/u/.local/share/com.korvel.desktop", "Read-only file system"),
      "korvel: warning: the data directory /home/u/.local/share/com.korvel.desktop cannot "
      "be written (Read-only file system): the login and the pages' storage are not kept "
      "after Korvel ends");
  const auto notice = app::data_not_kept_notice("com.korvel.desktop", "/data/com.korvel.desktop");
  EXPECT_EQ(notice.identity, "com.korvel.desktop");
  EXPECT_EQ(notice.title, "無法保存登入與網頁資料");
  EXPECT_EQ(notice.text,
            "/data/com.korvel.desktop 無法寫入：Korvel 結束後須重新登入，網頁的資料也不會保留。");
}

}  // namespace
}  // namespace korvel
