// Where the files pages hand over go, and what the user is told.

#include "app/downloads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/xdg_directories.hpp"

namespace korvel::app {
namespace {

using namespace std::chrono_literals;
using Kind = platform::DownloadPlan::Kind;
using End = platform::DownloadEnd::Kind;

// The desktop's download folder, the home directory and the folder expected from them, each of
// which may be missing.
struct FolderCase {
  std::optional<std::string> downloads;
  std::optional<std::string> home;
  std::optional<std::string> folder;
};

class DownloadFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DownloadFolder, IsTheDesktopsOwnButNeverHome) {
  const auto& c = GetParam();
  EXPECT_EQ(download_folder(c.downloads, c.home), c.folder);
}

// Paths are tidied before they are compared: "/home/ann/./" equals the home "/home/ann/", so
// Downloads below it is used. "/" and the relative "dl" are turned down the same way. A relative
// home is no use either, and without a desktop folder that leaves none.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFolder,
    ::testing::Values(FolderCase{"/home/ann/下載", "/home/ann", "/home/ann/下載"},
                      FolderCase{"/data/dl/", "/home/ann", "/data/dl"},
                      FolderCase{std::nullopt, "/home/ann", "/home/ann/Downloads"},
                      // The user-dirs rules' way of turning a folder off.
                      FolderCase{"/home/ann", "/home/ann", "/home/ann/Downloads"},
                      FolderCase{"/home/ann/./", "/home/ann/", "/home/ann/Downloads"},
                      FolderCase{"/", "/home/ann", "/home/ann/Downloads"},
                      FolderCase{"dl", "/home/ann", "/home/ann/Downloads"},
                      FolderCase{"/data/dl", std::nullopt, "/data/dl"},
                      FolderCase{std::nullopt, std::nullopt, std::nullopt},
                      FolderCase{std::nullopt, "relative", std::nullopt}));

struct OwnCase {
  std::string page;
  std::string source;
  bool own;
};

class OwnDownload : public ::testing::TestWithParam<OwnCase> {};

TEST_P(OwnDownload, NeedsTheServicesPageAndSource) {
  const auto& c = GetParam();
  const auto service = settings::Url::parse("https://korvel.tw/");
  EXPECT_EQ(own_download(*service, c.page, c.source), c.own) << c.page << " " << c.source;
}

// Page and source must both pass. A blob URL is judged by the origin inside it, so "blob:null"
// fails, while a data URL has none and depends on the page. The port and the scheme are part of
// the origin. In the row with the backslash, URL parsing ends the host there, so the host is
// evil.example and not korvel.tw.
const OwnCase kOwnCases[] = {
    {"https://korvel.tw/alerts", "https://korvel.tw/export?f=csv", true},
    {"https://korvel.tw/", "blob:https://korvel.tw/6f1c-22", true},
    {"https://korvel.tw/", "BLOB:https://korvel.tw/6f1c-22", true},
    {"https://korvel.tw/", "data:text/csv,2330", true},
    {"https://korvel.tw/", "Data:text/csv,2330", true},
    // A frame of another site inside the service's page.
    {"https://korvel.tw/", "https://cdn.example/x.csv", false},
    {"https://korvel.tw/", "blob:https://ads.example/6f1c-22", false},
    {"https://korvel.tw/", "blob:null/6f1c-22", false},
    {"https://korvel.tw/", "about:blank", false},
    // Pages that are not the service's.
    {"https://korvel.tw:8443/", "https://korvel.tw:8443/x", false},
    {"http://korvel.tw/", "data:text/csv,2330", false},
    {"https://evil.example/", "https://korvel.tw/x", false},
    {"https://evil.example\\@korvel.tw/", "data:,x", false},
    {"about:blank", "data:,x", false},
    {"", "data:,x", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, OwnDownload, ::testing::ValuesIn(kOwnCases));

constexpr std::string_view kMain = "main";
constexpr std::string_view kOwnPage = "https://korvel.tw/alerts";
constexpr std::string_view kForeignPage = "https://evil.example/";

struct DownloadsTest : ::testing::Test {
  DownloadsTest() {
    settings.identifier = "com.korvel.desktop";
    settings.service_url = *settings::Url::parse("https://korvel.tw/");
    env.variables = {{"HOME", "/home/ann"}};
    env.user_dirs = "XDG_DOWNLOAD_DIR=\"$HOME/下載\"\n";
  }

  // Made at the first call, so a test can still change the environment before it. The environment
  // is copied at that moment, and later changes have no effect.
  Downloads& downloads() {
    if (!made) {
      // The directories come first because the Downloads object is given a reference into this
      // optional.
      directories.emplace([env = env] { return env; });
      made.emplace(
          settings, *directories,
          [this](platform::DesktopNotification n) { told.push_back(std::move(n)); }, log);
    }
    return *made;
  }

  // The defaults describe a file of the service's own, so a test names just what differs. The load
  // number tells one showing of a page from the next in the same window.
  platform::DownloadPlan plan(std::string_view page, std::uint64_t load,
                              std::string source = "blob:https://korvel.tw/1",
                              std::string name = "alerts.csv", std::string_view window = kMain) {
    const bridge::PageLoads::Page shown{load, std::string(page), false};
    return downloads().plan(std::string(window), shown, {std::move(source), std::move(name)});
  }

  settings::AppSettings settings;
  gtk::XdgEnvironment env;
  std::optional<gtk::XdgDirectories> directories;
  std::vector<platform::DesktopNotification> told;
  std::vector<std::string> lines;
  // The log writes to `lines`, and `made` is given the log and the directories. Members are
  // destroyed from the last to the first, so each goes before what it uses.
  support::RateLimitedLog log{100, 1s, [this](std::string_view line) { lines.emplace_back(line); }};
  std::optional<Downloads> made;
};

TEST_F(DownloadsTest, TheServicesPageSavesIntoTheDownloadFolderUnderASafeName) {
  const auto p = plan(kOwnPage, 1, "blob:https://korvel.tw/1", "../.alerts\n.csv");
  EXPECT_EQ(p.kind, Kind::Save);
  EXPECT_EQ(p.folder, "/home/ann/下載");
  // An underscore stands where "../" was and a space where the line break was, so the name can
  // neither leave the folder nor break a line.
  EXPECT_EQ(p.name, "_.alerts .csv");
  EXPECT_NE(p.id, 0u);
}

TEST_F(DownloadsTest, EveryEndIsToldByName) {
  const auto saved = plan(kOwnPage, 1);
  const auto failed = plan(kOwnPage, 1, "https://korvel.tw/big.bin", "big.bin");
  EXPECT_NE(saved.id, failed.id);
  // The notice shows the name given with the end, "alerts (1).csv", and not the planned
  // "alerts.csv", as the file may have been kept under another name.
  downloads().ended(saved.id, {End::Saved, "alerts (1).csv"});
  downloads().ended(failed.id, {End::Failed, "big.bin"});
  downloads().ended(saved.id, {End::Saved, "again.csv"});  // told once
  // An id that was never handed out is ignored, just as one that has already ended.
  downloads().ended(12345, {End::Saved, "unknown.csv"});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].identity, "com.korvel.desktop");
  EXPECT_EQ(told[0].title, "下載完成");
  EXPECT_EQ(told[0].text, "alerts (1).csv");
  EXPECT_FALSE(told[0].icon || told[0].sound);
  EXPECT_EQ(told[1].title, "下載失敗");
  EXPECT_EQ(told[1].text, "big.bin");
}

TEST_F(DownloadsTest, WithoutTheDesktopsFolderHomesDownloadsIsUsed) {
  // This value comes out as the home directory itself, which counts as no download folder.
  env.user_dirs = "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
  EXPECT_EQ(plan(kOwnPage, 1).folder, "/home/ann/Downloads");
}

TEST_F(DownloadsTest, WithNoFolderAtAllTheFailureIsToldAndNothingWritten) {
  env.variables.clear();
  env.user_dirs.reset();
  const auto p = plan(kOwnPage, 1, "data:,x", "x.txt");
  EXPECT_EQ(p.kind, Kind::Refuse);
  // The notice comes from plan() itself. No end is reported in this test.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "下載失敗");
  EXPECT_EQ(told[0].text, "x.txt");
}

TEST_F(DownloadsTest, AnotherSitesPageAsksTheUser) {
  const auto p = plan(kForeignPage, 1, "https://evil.example/dropped.txt", "dropped.txt");
  EXPECT_EQ(p.kind, Kind::Ask);
  EXPECT_EQ(p.folder, "/home/ann/下載");
  EXPECT_EQ(p.name, "dropped.txt");
  EXPECT_EQ(p.dialog_title, "儲存其他網站的檔案");
  // So does a frame of another site in the service's page.
  EXPECT_EQ(plan(kOwnPage, 2, "blob:https://ads.example/1").kind, Kind::Refuse)
      << "one dialog at a time";
  // The end frees the dialog. The next line repeats the request that was just refused and is now
  // asked, so a refusal for an open dialog is not held against the page.
  downloads().ended(p.id, {End::Saved, "dropped.txt"});
  EXPECT_EQ(plan(kOwnPage, 2, "blob:https://ads.example/1").kind, Kind::Ask);
  ASSERT_EQ(told.size(), 1u) << "a file saved from the dialog is told too";
  EXPECT_EQ(told[0].title, "下載完成");
}

TEST_F(DownloadsTest, APageWhoseDialogWasDeclinedAsksNoMoreUntilReplaced) {
  const auto first = plan(kForeignPage, 7);
  downloads().ended(first.id, {End::Declined, "alerts.csv"});
  EXPECT_TRUE(told.empty()) << "the user's own choice is not told back";
  // The same window and load as the declined dialog, so the user is not asked again.
  EXPECT_EQ(plan(kForeignPage, 7).kind, Kind::Refuse);
  EXPECT_EQ(plan(kOwnPage, 7, "https://korvel.tw/x").kind, Kind::Save)
      << "the service's files are not held up";
  // The decline is remembered per window, so load 7 in "mini" may still ask. This dialog is left
  // open on purpose for the next check.
  EXPECT_EQ(plan(kForeignPage, 7, "x", "y", "mini").kind, Kind::Ask) << "another window";
  // A new load in "main" could ask by itself, but there is one dialog for all windows and "mini"
  // has it.
  EXPECT_EQ(plan(kForeignPage, 8).kind, Kind::Refuse) << "that window's dialog is open";
}

TEST_F(DownloadsTest, ANewLoadMayAskAgain) {
  downloads().ended(plan(kForeignPage, 7).id, {End::Declined, "a"});
  EXPECT_EQ(plan(kForeignPage, 8).kind, Kind::Ask);
}

TEST_F(DownloadsTest, RefusalsAreLoggedAndNeedNoEnd) {
  EXPECT_EQ(downloads().plan("main", std::nullopt, {"data:,x", "x"}).kind, Kind::Refuse);
  // The first call opens the dialog and never ends it, so the second is refused and gives the
  // second log line.
  plan(kForeignPage, 1);
  plan(kForeignPage, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "korvel: refused a download: window `main` shows no page",
                       "korvel: refused a download: the save dialog is already open"}));
  // These refusals go to the log alone, unlike the one for a missing folder, which the user is
  // told about.
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace korvel::app
