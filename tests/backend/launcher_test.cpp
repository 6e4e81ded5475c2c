// The process launcher, with real child processes: stub programs first on
// PATH record how they were started.

#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "platform/gtk/opener_commands.hpp"
#include "platform/process_launcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::gtk {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

using test::eventually;

std::string read_file(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

using korvel::test::ScopedEnv;

// What a stub program wrote about itself.
struct Record {
  std::string program;  // the name it was started under
  Argv args;            // its arguments after the program name
  long pid = 0;
  long ppid = 0;
  long pgrp = 0;
  long session = 0;
  std::vector<std::string> fd_targets;  // "N -> target" for each open descriptor
};

// A temporary directory holding stub programs; it is put first on PATH.
class Stubs {
 public:
  Stubs() {
    std::string pattern = (fs::temp_directory_path() / "korvel-launcher-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    fs::create_directories(bin());
    fs::create_directories(records());
  }
  ~Stubs() {
    // Let a waiting opener go before its directory disappears.
    std::ofstream(dir_ / "release").put('\n');
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Stubs(const Stubs&) = delete;
  Stubs& operator=(const Stubs&) = delete;

  fs::path bin() const { return dir_ / "bin"; }
  fs::path records() const { return dir_ / "records"; }
  std::string path_variable() const { return bin().string() + ":/usr/bin:/bin"; }

  // A stub that records itself into records()/<name>, then runs `tail`
  // (shell text) and exits with its status.
  void add(const std::string& name, const std::string& tail = "exit 0") const {
    const fs::path out = records() / name;
    std::ofstream script(bin() / name);
    script << "#!/bin/sh\n"
           << "out='" << out.string() << "'\n"
           << "mkdir -p \"$out\"\n"
           << "printf '%s' \"${0##*/}\" > \"$out/program\"\n"
           << "printf '%s\\0' \"$@\" > \"$out/args\"\n"
           << "read -r stat < /proc/$$/stat\n"
           << "printf '%s\\n' \"$$\" \"$stat\" > \"$out/info\"\n"
           << "for fd in /proc/$$/fd/*; do\n"
           << "  printf '%s -> %s\\n' \"${fd##*/}\" \"$(readlink \"$fd\")\" >> \"$out/fds\"\n"
           << "done\n"
           << ": > \"$out/done\"\n"
           << tail << "\n";
    script.close();
    fs::permissions(bin() / name, fs::perms::owner_all);
  }

  // A stub opener that stays running until release() is called.
  void add_waiting(const std::string& name) const {
    add(name, "i=0\nwhile [ ! -e '" + (dir_ / "release").string() +
                  "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done");
  }
  void release() const { std::ofstream(dir_ / "release").put('\n'); }

  std::optional<Record> record(const std::string& name, bool wait) const {
    const fs::path dir = records() / name;
    if (wait) {
      if (!eventually([&] { return fs::exists(dir / "done"); })) return std::nullopt;
    } else if (!fs::exists(dir / "done")) {
      return std::nullopt;
    }
    Record r;
    r.program = read_file(dir / "program");
    const std::string args = read_file(dir / "args");
    // "printf '%s\0'" with no arguments still prints one empty field.
    for (std::size_t start = 0; start < args.size();) {
      const auto end = args.find('\0', start);
      r.args.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    std::istringstream info(read_file(dir / "info"));
    std::string stat;
    info >> r.pid;
    info.ignore();
    std::getline(info, stat);
    // The fields after the command name, which is in parentheses.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    fields >> state >> r.ppid >> r.pgrp >> r.session;
    std::istringstream fds(read_file(dir / "fds"));
    for (std::string line; std::getline(fds, line);) r.fd_targets.push_back(line);
    return r;
  }

 private:
  fs::path dir_;
};

bool has_fd(const Record& r, int fd, const std::string& target) {
  const std::string line = std::to_string(fd) + " -> " + target;
  return std::find(r.fd_targets.begin(), r.fd_targets.end(), line) != r.fd_targets.end();
}

bool refers_to(const Record& r, const std::string& target) {
  return std::any_of(r.fd_targets.begin(), r.fd_targets.end(),
                     [&](const std::string& line) { return line.ends_with(" -> " + target); });
}

// An inheritable descriptor, as a library in the program might leave open.
class LeakedFd {
 public:
  explicit LeakedFd(const fs::path& path)
      : path_(path), fd_(::open(path.c_str(), O_CREAT | O_WRONLY, 0600)) {}
  ~LeakedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  LeakedFd(const LeakedFd&) = delete;
  LeakedFd& operator=(const LeakedFd&) = delete;
  const fs::path& path() const { return path_; }
  bool ok() const { return fd_ >= 0; }

 private:
  fs::path path_;
  int fd_;
};

TEST(LauncherTest, OpenDetachedStartsTheOpenerDetached) {
  Stubs stubs;
  stubs.add_waiting("xdg-open");
  const ScopedEnv path("PATH", stubs.path_variable());
  const LeakedFd leaked(stubs.records() / "leaked");
  ASSERT_TRUE(leaked.ok());
  platform::ProcessLauncher launcher(linux_opener_commands());

  const auto result = launcher.open_detached("https://korvel.tw/stock/2330");
  ASSERT_TRUE(result) << result.error();

  const auto opener = stubs.record("xdg-open", true);
  ASSERT_TRUE(opener) << "the opener did not run";
  EXPECT_EQ(opener->args, Argv{"https://korvel.tw/stock/2330"});
  // Still running: the call did not wait for it.
  EXPECT_EQ(::kill(static_cast<pid_t>(opener->pid), 0), 0);
  EXPECT_NE(opener->ppid, ::getpid());
  // A process group of its own, in a session of its own that has no
  // terminal and of which it is not the leader, so it cannot take one.
  EXPECT_EQ(opener->pgrp, opener->pid);
  EXPECT_NE(opener->session, ::getsid(0));
  EXPECT_NE(opener->session, opener->pid);
  for (int fd = 0; fd <= 2; ++fd) {
    EXPECT_TRUE(has_fd(*opener, fd, "/dev/null")) << "descriptor " << fd;
  }
  EXPECT_FALSE(refers_to(*opener, leaked.path().string()));
  // The intermediate process has been reaped: no child of ours is left.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  stubs.release();
}

TEST(LauncherTest, AnAddressArrivesAsOneArgumentUnchanged) {
  const std::vector<std::string> addresses = {
      "https://korvel.tw/a b",
      "https://korvel.tw/?q=\"x\";rm -rf ~",
      "mailto:x@korvel.tw?subject=$(id)`id`|&>",
      "https://korvel.tw/'quoted' \\back\\ *glob?",
      "-not-an-option",
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    {
      Stubs stubs;
      stubs.add("xdg-open");
      const ScopedEnv path("PATH", stubs.path_variable());
      ASSERT_TRUE(platform::ProcessLauncher(linux_opener_commands()).open_detached(address));
      const auto opener = stubs.record("xdg-open", true);
      ASSERT_TRUE(opener);
      EXPECT_EQ(opener->args, Argv{address});
    }
    {
      Stubs stubs;
      stubs.add("firefox");
      const ScopedEnv path("PATH", stubs.path_variable());
      ASSERT_TRUE(platform::ProcessLauncher(linux_opener_commands()).open_with("firefox", address));
      const auto program = stubs.record("firefox", false);
      ASSERT_TRUE(program);
      EXPECT_EQ(program->args, Argv{address});
    }
  }
}

TEST(LauncherTest, OpenWithRunsTheProgramOfEachAcceptedName) {
  struct Case {
    const char* name;
    const char* program;
    Argv args;
  };
  const std::string address = "https://korvel.tw/";
  const std::vector<Case> cases = {
      {"open", "xdg-open", {address}},        {"xdg-open", "xdg-open", {address}},
      {"gio", "gio", {"open", address}},      {"gnome-open", "gnome-open", {address}},
      {"kde-open", "kde-open", {address}},    {"wslview", "wslview", {address}},
      {"start", "start", {address}},          {"firefox", "firefox", {address}},
      {"chrome", "google-chrome", {address}}, {"google chrome", "google-chrome", {address}},
      {"chromium", "chromium", {address}},    {"safari", "safari", {address}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stubs stubs;
    stubs.add(c.program);
    const ScopedEnv path("PATH", stubs.path_variable());
    const auto result =
        platform::ProcessLauncher(linux_opener_commands()).open_with(c.name, address);
    ASSERT_TRUE(result) << result.error();
    // It has finished by the time the call returns.
    const auto program = stubs.record(c.program, false);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->program, c.program);
    EXPECT_EQ(program->args, c.args);
    for (int fd = 0; fd <= 2; ++fd) {
      EXPECT_TRUE(has_fd(*program, fd, "/dev/null")) << "descriptor " << fd;
    }
  }
  EXPECT_FALSE(linux_opener_commands().with("Safari"));
  EXPECT_FALSE(linux_opener_commands().with("opera"));
}

// An opener named by its absolute path, with arguments around the address,
// as /usr/bin/open is on macOS: the table's words come first, the address last.
TEST(LauncherTest, AnOpenerAtAnAbsolutePathGetsTheTableArgumentsFirst) {
  Stubs stubs;
  stubs.add("open");
  const std::string open = (stubs.bin() / "open").string();
  const platform::OpenerCommands commands{
      .open = {open, "--"},
      .open_with = {{"chrome", {open, "-a", "Google Chrome", "--"}}},
  };
  const ScopedEnv path("PATH", "/usr/bin:/bin");  // the stub is found by its path only
  const std::string address = "-not-an-option";

  ASSERT_TRUE(platform::ProcessLauncher(commands).open_with("chrome", address));
  auto with = stubs.record("open", false);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->args, (Argv{"-a", "Google Chrome", "--", address}));

  fs::remove_all(stubs.records() / "open");
  ASSERT_TRUE(platform::ProcessLauncher(commands).open_detached(address));
  auto detached = stubs.record("open", true);
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->args, (Argv{"--", address}));

  const auto unknown = platform::ProcessLauncher(commands).open_with("safari", address);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown program safari");
}

TEST(LauncherTest, OpenWithReportsAnUnsuccessfulEnd) {
  struct Case {
    const char* name;
    const char* program;
    const char* tail;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"firefox", "firefox", "exit 3",
       "Launcher \"firefox\" \"https://korvel.tw/x y\" failed with exit status: 3"},
      {"gio", "gio", "exit 1",
       "Launcher \"gio\" \"open\" \"https://korvel.tw/x y\" failed with exit status: 1"},
      {"chrome", "google-chrome", "kill -9 $$",
       "Launcher \"google-chrome\" \"https://korvel.tw/x y\" failed with signal: 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stubs stubs;
    stubs.add(c.program, c.tail);
    const ScopedEnv path("PATH", stubs.path_variable());
    const auto result = platform::ProcessLauncher(linux_opener_commands())
                            .open_with(c.name, "https://korvel.tw/x y");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(LauncherTest, AMissingProgramGivesTheOperatingSystemText) {
  Stubs stubs;  // nothing in it
  const ScopedEnv path("PATH", stubs.bin().string());
  platform::ProcessLauncher launcher(linux_opener_commands());

  const auto detached = launcher.open_detached("https://korvel.tw/");
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), "No such file or directory");

  for (const char* name : {"safari", "xdg-open", "chrome"}) {
    SCOPED_TRACE(name);
    const auto with = launcher.open_with(name, "https://korvel.tw/");
    ASSERT_FALSE(with);
    EXPECT_EQ(with.error(), "No such file or directory");
  }
}

TEST(LauncherTest, AProgramThatIsNotExecutableGivesTheOperatingSystemText) {
  Stubs stubs;
  stubs.add("xdg-open");
  // Without any execute bit even root is refused.
  fs::permissions(stubs.bin() / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
  const ScopedEnv path("PATH", stubs.bin().string());
  const auto detached =
      platform::ProcessLauncher(linux_opener_commands()).open_detached("https://korvel.tw/");
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), "Permission denied");
  EXPECT_FALSE(stubs.record("xdg-open", false));
}

}  // namespace
}  // namespace korvel::gtk
