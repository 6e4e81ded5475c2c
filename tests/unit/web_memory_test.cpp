/*
 * Tests how web processes are found in a proc tree and how a watch decides which of them to end.
 * The lookup runs first on a made-up tree with fixed pids, parents and sizes, then on the real
 * /proc with processes that the tests start and must kill and reap themselves. The watch tests
 * hand process lists and time points straight to `check`, so nothing is killed there and no real
 * time has to pass. A process is known throughout by its pid together with its start time, since a
 * pid alone can be reused.
 */
#include "platform/gtk/web_memory.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvel::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1 << 20;

// A /proc of the test's own: stat lines as the kernel writes them, with
// the fields that do not apply at -1.
class FakeProc {
 public:
  // The test's own pid in the name keeps test programs running side by side apart. Two objects
  // alive in one program would share the directory, and the second would wipe the first.
  FakeProc() : root_(fs::temp_directory_path() / ("korvel-proc-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~FakeProc() { fs::remove_all(root_); }

  // `started` lands in field 22 of the stat line, where the kernel puts the start time; adding or
  // dropping a field before it would shift what the reader sees.
  void add(int pid, const std::string& name, int ppid, unsigned long long started,
           const std::string& statm) {
    fs::create_directories(root_ / std::to_string(pid));
    std::ofstream(root_ / std::to_string(pid) / "stat")
        << pid << " (" << name << ") S " << ppid << " " << pid << " " << pid
        << " 0 -1 4194304 100 0 0 0 5 3 0 0 20 0 12 0 " << started
        << " 1000000 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    // An empty `statm` leaves the process with a stat file only.
    if (!statm.empty()) std::ofstream(root_ / std::to_string(pid) / "statm") << statm << "\n";
  }
  std::string path() const { return root_.string(); }

 private:
  fs::path root_;
};

// The expected bytes are resident minus shared pages: 60000 - 40000 = 20000 for pid 102 and 50000
// - 10000 = 40000 for pid 106. Pid 102 hangs below 100 through 101, so the search has to follow
// parents further than one step.
TEST(WebMemory, FindsTheWebProcessesBelowTheProgramOnly) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  FakeProc proc;
  proc.add(100, "korvel", 1, 500, "1000 900 800 1 0 50 0");
  proc.add(101, "bwrap", 100, 510, "10 5 4 1 0 1 0");
  proc.add(102, "WebKitWebProces", 101, 520, "90000 60000 40000 1 0 50000 0");
  proc.add(103, "WebKitNetworkPr", 100, 505, "90000 30000 20000 1 0 9000 0");
  proc.add(104, "WebKitWebProces", 1, 400, "90000 70000 1000 1 0 60000 0");  // another program's
  // A name with spaces and parentheses, as a process may give itself.
  proc.add(105, "odd) (name", 100, 530, "10 5 4 1 0 1 0");
  // Found only if the fields of its parent, 105, are read from the last `)` on. Cut at the first
  // one, the rest would be ` (name) S 100`, and the parent's pid would be misread.
  proc.add(106, "WebKitWebProces", 105, 540, "90000 50000 10000 1 0 50000 0");
  proc.add(107, "WebKitWebProces", 100, 550, "");  // ended while it was read
  // Starts with the wanted name but is longer, so names have to match in full.
  proc.add(108, "WebKitWebProcessX", 100, 560, "90000 50000 10000 1 0 50000 0");
  // An entry that is not a number and has no stat file; the scan has to pass over it.
  fs::create_directories(fs::path(proc.path()) / "self");

  auto found = web_processes_under(100, proc.path());
  // Sorting by pid keeps the comparison independent of the order in which the directory is read.
  std::ranges::sort(found, {}, &WebProcessUse::pid);
  EXPECT_EQ(found,
            (std::vector<WebProcessUse>{{102, 520, 20000 * page}, {106, 540, 40000 * page}}));
  EXPECT_TRUE(web_processes_under(999, proc.path()).empty());
  EXPECT_TRUE(web_processes_under(100, proc.path() + "/none").empty());
}

TEST(WebMemory, ReadsTheRealProcessTree) {
  if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc here";
  pid_t child = 0;
  char sleep[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  auto found = web_processes_under(getpid(), "/proc", "sleep");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, child);
  EXPECT_GT(found[0].bytes, 0u);
  EXPECT_TRUE(still_running(found[0]));
  auto later = found[0];
  // Same pid, other start time: `still_running` must compare both.
  later.started += 1;  // a process that took its number later
  EXPECT_FALSE(still_running(later));
  kill(child, SIGKILL);
  // A killed child stays in /proc as a zombie until it is reaped, so the two checks below need
  // this wait first.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(still_running(found[0]));
  EXPECT_TRUE(web_processes_under(getpid(), "/proc", "sleep").empty());
}

// The web processes are the sandbox's children, not the program's.
TEST(WebMemory, ReadsAProcessBelowAChild) {
  if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc here";
  pid_t shell = 0;
  char sh[] = "sh";
  char dash_c[] = "-c";
  char script[] = "sleep 30; :";  // not the shell's last command: it forks
  char* argv[] = {sh, dash_c, script, nullptr};
  ASSERT_EQ(posix_spawnp(&shell, "sh", nullptr, nullptr, argv, environ), 0);
  std::vector<WebProcessUse> found;
  // The shell needs a moment to fork and start `sleep`, so the lookup is repeated for up to 200
  // rounds of 10 ms, about two seconds.
  for (int i = 0; i < 200 && found.empty(); ++i) {
    found = web_processes_under(getpid(), "/proc", "sleep");
    if (found.empty()) usleep(10'000);
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].pid, shell);
  EXPECT_GT(found[0].bytes, 0u);
  // The grandchild has to be killed by its own pid, as killing the shell alone would leave it
  // sleeping. The shell's pid stays valid until the `waitpid` below, even if the shell has ended
  // by itself.
  kill(found[0].pid, SIGKILL);
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
}

TEST(WebMemoryWatch, EndsTheLargestUntilTheRestFit) {
  using Clock = WebMemoryWatch::Clock;
  const Clock::time_point t0{};
  struct Case {
    std::vector<std::uint64_t> mib;  // per process, pid 1, 2, …
    std::vector<int> ended;          // pids, in order
  };
  // In the fourth case the sum is 3490 MiB; ending pid 2 leaves 2360, still too much, and ending
  // pid 3 leaves 1230, which fits. In the fifth, 2500 MiB falls to 1300 once pid 3 goes.
  const Case cases[] = {
      {{}, {}},
      {{2048}, {}},  // at the limit itself
      {{2049}, {1}},
      {{100, 1130, 1130, 1130}, {2, 3}},
      {{300, 900, 1200, 100}, {3}},
      {{1500, 1500, 1500}, {1, 2}},  // the same size: the first found goes first
  };
  for (const auto& c : cases) {
    // A fresh watch per case, because a watch remembers what it has ended.
    WebMemoryWatch watch(2048 * kMiB);
    std::vector<WebProcessUse> running;
    for (std::size_t i = 0; i < c.mib.size(); ++i)
      running.push_back({static_cast<int>(i + 1), 1000 + i, c.mib[i] * kMiB});
    std::vector<int> ended;
    for (const auto& end : watch.check(running, t0)) ended.push_back(end.process.pid);
    EXPECT_EQ(ended, c.ended) << c.mib.size();
    EXPECT_EQ(watch.ended_for_memory(t0), !c.ended.empty());
  }
}

TEST(WebMemoryWatch, AProcessOnItsWayOutCountsNoMore) {
  using Clock = WebMemoryWatch::Clock;
  const Clock::time_point t0{};
  WebMemoryWatch watch(2048 * kMiB);
  // Together 2100 MiB, 52 over the limit. Once `big` has been picked it is left out of the sum, so
  // the same list two seconds later counts as 200 MiB and ends nothing more.
  const WebProcessUse main{10, 100, 200 * kMiB}, big{11, 110, 1900 * kMiB};
  auto ends = watch.check({main, big}, t0);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].process, big);
  EXPECT_EQ(ends[0].total, 2100 * kMiB);
  EXPECT_EQ(watch.line(ends[0]),
            "korvel: the pages' web processes use 2100 MiB together, more than the 2048 MiB all "
            "pages may use; ending the largest, of 1900 MiB");
  // Still seen two seconds later, its memory not yet given back.
  EXPECT_TRUE(watch.check({main, big}, t0 + 2s).empty());
  // Gone; a new process that took its number is counted.
  EXPECT_TRUE(watch.check({main}, t0 + 4s).empty());
  // Pid 11 again, but started at 140 instead of 110, so the earlier end does not cover it.
  const WebProcessUse reborn{11, 140, 1900 * kMiB};
  ends = watch.check({main, reborn}, t0 + 6s);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].process, reborn);
}

TEST(WebMemoryWatch, AnEndToldSoonAfterWentForItsMemory) {
  using Clock = WebMemoryWatch::Clock;
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  WebMemoryWatch watch(2048 * kMiB);
  EXPECT_FALSE(watch.ended_for_memory(t0));
  ASSERT_EQ(watch.check({{1, 1, 3000 * kMiB}}, t0).size(), 1u);
  EXPECT_TRUE(watch.ended_for_memory(t0 + 100ms));
  EXPECT_TRUE(watch.ended_for_memory(t0 + WebMemoryWatch::kToldWithin));
  // The time allowed includes `kToldWithin` itself and is over a millisecond later.
  EXPECT_FALSE(watch.ended_for_memory(t0 + WebMemoryWatch::kToldWithin + 1ms));
  // Checks that end nothing leave the last end as it was.
  EXPECT_TRUE(watch.check({}, t0 + 1s).empty());
  // Asking does not use up the answer: after the "no" for a later time above, an earlier time
  // still gets a "yes".
  EXPECT_TRUE(watch.ended_for_memory(t0 + 2s));
}

}  // namespace
}  // namespace korvel::gtk
