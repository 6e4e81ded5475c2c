// A download's file work on a real file system: written apart, kept whole
// under a free name, or nothing left; and a download's course around it.

#include "platform/download_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder of the test's own, with a download folder not made yet.
struct Scratch {
  // mkdtemp fills in the X's in place, so it needs a string it can write to. The download folder
  // is only named here, which leaves making it to the code under test.
  Scratch() {
    std::string pattern = (fs::path(::testing::TempDir()) / "korvel-downloads-XXXXXX").string();
    root = mkdtemp(pattern.data());
    folder = root / "Downloads";
  }
  ~Scratch() { fs::remove_all(root); }

  static void write(const fs::path& path, const std::string& text) {
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // when write() returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    // A file that cannot be opened reads as empty text, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every entry of `in` (the download folder by default), hidden ones too.
  std::set<std::string> entries(fs::path in = {}) const {
    // The default is looked up at the call, so a test that has pointed `folder` elsewhere gets the
    // new place.
    if (in.empty()) in = folder;
    std::set<std::string> names;
    // A missing folder gives the same empty set as an empty one. Tests that care about the
    // difference must check for the folder itself.
    if (fs::exists(in))
      for (const auto& entry : fs::directory_iterator(in)) names.insert(entry.path().filename());
    return names;
  }

  fs::path root;
  fs::path folder;
};

// The tests of this fixture run once for each way of placing the file, and all of them must give
// the same names and leave the same files.
struct DownloadFilesTest : ::testing::TestWithParam<Placing>, Scratch {
  // One download, written and kept.
  std::string download(const std::string& name, const std::string& text) {
    // These checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a
    // function returning a string cannot do.
    auto partial = start_partial(folder);
    EXPECT_TRUE(partial) << partial.error();
    write(partial->path, text);
    auto kept = keep_partial(*partial, folder, name, GetParam());
    EXPECT_TRUE(kept) << kept.error();
    // Keeping the file must also take away the hidden folder it was written in.
    EXPECT_FALSE(fs::exists(partial->folder));
    return kept.value_or("");
  }
};

TEST_P(DownloadFilesTest, AFileIsWrittenApartInAFolderMadeForIt) {
  auto partial = start_partial(folder);
  ASSERT_TRUE(partial) << partial.error();
  const fs::path hidden(partial->folder);
  // The hidden folder lies directly in the download folder, so the finished file has only one
  // level to move up.
  EXPECT_EQ(hidden.parent_path(), folder);
  EXPECT_TRUE(hidden.filename().string().starts_with(".")) << hidden;
  EXPECT_EQ(fs::path(partial->path).parent_path(), hidden);
  EXPECT_FALSE(fs::exists(partial->path)) << "the engine makes the file";
  // A second download at once gets a folder of its own.
  auto other = start_partial(folder);
  ASSERT_TRUE(other);
  EXPECT_NE(other->folder, partial->folder);
}

TEST_P(DownloadFilesTest, TheSameNameTwiceKeepsBoth) {
  EXPECT_EQ(download("alerts.csv", "first"), "alerts.csv");
  EXPECT_EQ(download("alerts.csv", "second"), "alerts (1).csv");
  EXPECT_EQ(download("alerts.csv", "third"), "alerts (2).csv");
  EXPECT_EQ(entries(), (std::set<std::string>{"alerts.csv", "alerts (1).csv", "alerts (2).csv"}));
  // The first file still has its own text, so a taken name was passed over and not written again.
  EXPECT_EQ(read(folder / "alerts.csv"), "first");
  EXPECT_EQ(read(folder / "alerts (1).csv"), "second");
}

TEST_P(DownloadFilesTest, ANameTakenByAFolderOrALinkIsPassedOver) {
  fs::create_directories(folder / "report.pdf");
  // The link points to nothing. A check that follows links would report the name as free, and
  // writing through it would create the target, which the last line rules out.
  fs::create_symlink(root / "nowhere", folder / "report (1).pdf");
  EXPECT_EQ(download("report.pdf", "x"), "report (2).pdf");
  EXPECT_FALSE(fs::exists(root / "nowhere"));
}

TEST_P(DownloadFilesTest, ADiscardedDownloadLeavesNothing) {
  auto partial = start_partial(folder);
  ASSERT_TRUE(partial);
  write(partial->path, "half");
  // A second file beside the partial one: discarding has to clear the folder and not just the file
  // it named.
  write(partial->path + ".wkdownload", "half");
  discard_partial(*partial);
  EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Placings, DownloadFilesTest,
                         ::testing::Values(Placing::Rename, Placing::Link, Placing::Reserve));

// Without a parameter, as keep_partial_as() and the failure to make a folder involve no Placing.
struct DownloadFiles : ::testing::Test, Scratch {};

TEST_F(DownloadFiles, APlaceTheUserChoseIsReplaced) {
  const fs::path chosen = root / "chosen.txt";
  write(chosen, "old");
  auto partial = start_partial(root.string());
  ASSERT_TRUE(partial);
  write(partial->path, "new");
  ASSERT_TRUE(keep_partial_as(*partial, chosen.string()));
  EXPECT_EQ(read(chosen), "new");
  // The partial folder was made in root itself, beside the chosen file, so this also shows that it
  // is gone.
  EXPECT_EQ(entries(root), (std::set<std::string>{"chosen.txt"}));
}

TEST_F(DownloadFiles, AFolderThatCannotBeMadeIsAnError) {
  // A plain file where a folder is needed makes the failure certain, even for root, which
  // permissions would not stop.
  write(root / "file", "x");
  const auto partial = start_partial((root / "file" / "Downloads").string());
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().starts_with("cannot make " + (root / "file" / "Downloads").string()))
      << partial.error();
}

struct CutCase {
  std::uint64_t announced;
  std::uint64_t received;
  std::string encoding;
  bool cut;
};

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, OnlyAPlainBodyBelowItsLength) {
  // With 1048576 bytes announced and 65536 received, a plain body is cut short, but a gzip one is
  // not, as the two numbers do not measure the same thing. " Identity " counts as plain despite
  // its case and blanks, and 99 of 100 is already short.
  const auto& c = GetParam();
  EXPECT_EQ(cut_short(c.announced, c.received, c.encoding), c.cut);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShort,
                         ::testing::Values(CutCase{1 << 20, 65536, "", true},
                                           CutCase{1 << 20, 1 << 20, "", false},
                                           CutCase{100, 0, "identity", true},
                                           CutCase{100, 99, " Identity ", true},
                                           // No length announced.
                                           CutCase{0, 65536, "", false},
                                           // The announced length is the encoded one.
                                           CutCase{1 << 20, 65536, "gzip", false},
                                           CutCase{1 << 20, 65536, "br", false}));

// A download's course: where the engine writes, and the one end the core hears.
struct DownloadJobTest : ::testing::Test, Scratch {
  // The callback holds `this`, so a job must not outlive its fixture. The folder is copied into
  // the plan here, so tests that want another one set it before calling job().
  DownloadJob job(DownloadPlan::Kind kind) {
    DownloadJob made([this](std::uint64_t id, const DownloadEnd& end) {
      ends.push_back({id, end.kind, end.name});
    });
    DownloadPlan plan;
    plan.kind = kind;
    plan.id = 3;
    plan.folder = folder.string();
    plan.name = "alerts.csv";
    made.set_plan(plan);
    return made;
  }

  // An end together with the id it was told under, comparable as a whole, so that a test can check
  // the number, order and content of the ends in one go.
  struct Told {
    std::uint64_t id;
    DownloadEnd::Kind kind;
    std::string name;
    bool operator==(const Told&) const = default;
  };
  std::vector<Told> ends;
};

TEST_F(DownloadJobTest, AWholeFileIsKeptAndToldOnce) {
  auto saving = job(DownloadPlan::Kind::Save);
  const auto path = saving.start();
  ASSERT_TRUE(path);
  write(*path, "2330");
  ASSERT_EQ(entries().size(), 1u) << "only the hidden folder while it is written";
  EXPECT_TRUE(entries().begin()->starts_with("."));
  saving.finished();
  // An end after the first changes nothing: the saved file stays and no failure is told.
  saving.failed("late");
  EXPECT_EQ(entries(), (std::set<std::string>{"alerts.csv"}));
  EXPECT_EQ(ends, (std::vector<Told>{{3, DownloadEnd::Kind::Saved, "alerts.csv"}}));
}

TEST_F(DownloadJobTest, AFailureKeepsNothing) {
  auto saving = job(DownloadPlan::Kind::Save);
  const auto path = saving.start();
  ASSERT_TRUE(path);
  write(*path, "23");
  // The extra file stands beside the partial one and has to go with it.
  write(*path + ".wkdownload", "30");
  saving.failed("connection reset");
  saving.finished();  // the engine's "finished" follows its "failed"
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(ends, (std::vector<Told>{{3, DownloadEnd::Kind::Failed, "alerts.csv"}}));
}

TEST_F(DownloadJobTest, AFolderThatCannotBeMadeIsAFailure) {
  write(root / "file", "x");
  folder = root / "file" / "Downloads";
  auto saving = job(DownloadPlan::Kind::Save);
  EXPECT_FALSE(saving.start());
  // The start that failed and this call together tell one failure, not two.
  saving.failed("cancelled");
  EXPECT_EQ(ends, (std::vector<Told>{{3, DownloadEnd::Kind::Failed, "alerts.csv"}}));
}

TEST_F(DownloadJobTest, APlaceChosenInTheDialogIsWrittenThere) {
  fs::create_directories(root / "elsewhere");
  const fs::path chosen = root / "elsewhere" / "mine.csv";
  write(chosen, "old");
  auto asking = job(DownloadPlan::Kind::Ask);
  const auto path = asking.start(chosen.string());
  ASSERT_TRUE(path);
  // The hidden folder is made beside the chosen place and not in the plan's folder. The old file
  // is not touched until the download has finished.
  EXPECT_EQ(fs::path(*path).parent_path().parent_path(), root / "elsewhere");
  write(*path, "new");
  asking.finished();
  EXPECT_EQ(read(chosen), "new");
  EXPECT_EQ(entries(root / "elsewhere"), (std::set<std::string>{"mine.csv"}));
  // The name told is that of the chosen file, not the plan's "alerts.csv".
  EXPECT_EQ(ends, (std::vector<Told>{{3, DownloadEnd::Kind::Saved, "mine.csv"}}));
}

TEST_F(DownloadJobTest, TheDialogOpensInTheFolderMadeForIt) {
  // Two levels are missing here, and both are made before the dialog opens.
  folder = root / "home" / "Downloads";
  auto asking = job(DownloadPlan::Kind::Ask);
  EXPECT_EQ(asking.dialog_folder(), folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(entries().empty()) << "nothing written in it";
  EXPECT_TRUE(ends.empty());
}

TEST_F(DownloadJobTest, ADialogFolderThatCannotBeMadeIsNone) {
  write(root / "file", "x");
  folder = root / "file" / "Downloads";
  // An empty string stands for no folder. Both a folder that cannot be made and a plan without one
  // give it, and neither counts as an end of the download.
  EXPECT_EQ(job(DownloadPlan::Kind::Ask).dialog_folder(), "");
  folder.clear();
  EXPECT_EQ(job(DownloadPlan::Kind::Ask).dialog_folder(), "");
  EXPECT_TRUE(ends.empty());
}

TEST_F(DownloadJobTest, ADeclinedDialogIsToldAsSuch) {
  auto asking = job(DownloadPlan::Kind::Ask);
  asking.declined();
  // The failure that follows a declined dialog must not replace or add to the first end.
  asking.failed("cancelled");
  EXPECT_EQ(ends, (std::vector<Told>{{3, DownloadEnd::Kind::Declined, "alerts.csv"}}));
}

TEST_F(DownloadJobTest, ARefusedOrAbandonedDownloadTellsNothing) {
  auto refused = job(DownloadPlan::Kind::Refuse);
  refused.failed("cancelled");
  auto abandoned = job(DownloadPlan::Kind::Save);
  ASSERT_TRUE(abandoned.start());
  // Abandoning a started download removes what it wrote and also silences the failure that comes
  // after it.
  abandoned.abandon();
  abandoned.failed("cancelled");
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace korvel::platform
