#include "platform/process_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace korvel::platform {

namespace {

// strerror_r comes in two variants: glibc's returns the text, the POSIX
// one (macOS) fills the buffer.
[[maybe_unused]] std::string error_text_from(const char* text, const char*) { return text; }
[[maybe_unused]] std::string error_text_from(int failed, const char* buffer) {
  return failed == 0 ? buffer : "error";
}

std::string os_error_text(int error) {
  char buffer[256] = {};
  return error_text_from(strerror_r(error, buffer, sizeof buffer), buffer);
}

// A file descriptor closed when it goes out of scope (in the parent only:
// children leave through _exit and run no destructors).
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A close-on-exec pipe through which a child reports the errno of a failed
// exec; a successful exec closes it, so the parent then reads end of file.
// Both ends sit above the standard streams, which the child replaces.
struct ErrorPipe {
  Fd read;
  Fd write;
};

std::expected<int, int> lift_above_stdio(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  if (lifted < 0) return std::unexpected(error);
  return lifted;
}

std::expected<ErrorPipe, std::string> make_error_pipe() {
  int fds[2];
#ifdef __linux__
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
#else
  // No pipe2: the flag follows at once, and a child forked in between by
  // another launch closes every descriptor but its own before it execs.
  if (::pipe(fds) != 0) return std::unexpected(os_error_text(errno));
  for (const int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  auto read_end = lift_above_stdio(fds[0]);
  auto write_end = lift_above_stdio(fds[1]);
  ErrorPipe pipe{Fd(read_end.value_or(-1)), Fd(write_end.value_or(-1))};
  if (!read_end) return std::unexpected(os_error_text(read_end.error()));
  if (!write_end) return std::unexpected(os_error_text(write_end.error()));
  return pipe;
}

// Everything the child needs, prepared before fork so that the child itself
// only makes async-signal-safe calls.
struct ChildSetup {
  explicit ChildSetup(const std::vector<std::string>& command) {
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    sigemptyset(&no_signals);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    const long limit = ::sysconf(_SC_OPEN_MAX);
    max_fd = limit > 0 && limit <= INT_MAX ? static_cast<int>(limit) - 1 : 1023;
  }
  std::vector<char*> argv;
  sigset_t no_signals{};
  struct sigaction default_action{};
  int max_fd = 0;
};

void report_errno(int fd, int error) noexcept {
  ssize_t written = 0;
  do {
    written = ::write(fd, &error, sizeof error);
  } while (written < 0 && errno == EINTR);
}

// Closes every descriptor from 3 up except `keep` (which is above 2).
void close_other_fds(int keep, int max_fd) noexcept {
#ifdef __linux__
  const auto kept = static_cast<unsigned>(keep);
  bool done = (kept == 3 || ::close_range(3, kept - 1, 0) == 0) &&
              ::close_range(kept + 1, ~0U, 0) == 0;
  if (done) return;
#endif
  for (int fd = 3; fd <= max_fd; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// In a forked child: standard streams on the null device, no inherited
// descriptors or blocked signals, then the program. Never returns.
[[noreturn]] void exec_child(const ChildSetup& setup, int error_fd) noexcept {
  ::sigprocmask(SIG_SETMASK, &setup.no_signals, nullptr);
  ::sigaction(SIGPIPE, &setup.default_action, nullptr);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    report_errno(error_fd, errno);
    ::_exit(127);
  }
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::dup2(null_fd, fd) < 0) {
      report_errno(error_fd, errno);
      ::_exit(127);
    }
  }
  if (null_fd > STDERR_FILENO) ::close(null_fd);
  close_other_fds(error_fd, setup.max_fd);
  ::execvp(setup.argv[0], setup.argv.data());
  report_errno(error_fd, errno);
  ::_exit(127);
}

// The errno a child reported, or 0 once the pipe reached end of file.
int read_reported_errno(int fd) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

std::expected<int, int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "status: " + std::to_string(status);
}

}  // namespace

std::expected<void, std::string> ProcessLauncher::open_detached(const std::string& address) {
  std::vector<std::string> command = commands_.open;
  command.push_back(address);
  const ChildSetup setup(command);
  auto pipe = make_error_pipe();
  if (!pipe) return std::unexpected(pipe.error());

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return std::unexpected(os_error_text(errno));
  if (intermediate == 0) {
    // A new session has no controlling terminal; the opener below gets a
    // process group of its own in it, and as it is not the session leader it
    // can never acquire a terminal. The intermediate leaves at once, so the
    // opener is adopted away from the program.
    ::setsid();
    const pid_t opener = ::fork();
    if (opener == 0) {
      ::setpgid(0, 0);
      exec_child(setup, pipe->write.get());
    }
    if (opener < 0) report_errno(pipe->write.get(), errno);
    ::_exit(0);
  }

  pipe->write.reset();
  const int error = read_reported_errno(pipe->read.get());
  (void)wait_for(intermediate);  // no zombie; how it ended tells nothing more
  if (error != 0) return std::unexpected(os_error_text(error));
  return {};
}

std::expected<void, std::string> ProcessLauncher::open_with(const std::string& program,
                                                            const std::string& address) {
  auto command = commands_.with(program);
  if (!command) return std::unexpected("unknown program " + program);
  command->push_back(address);
  const ChildSetup setup(*command);
  auto pipe = make_error_pipe();
  if (!pipe) return std::unexpected(pipe.error());

  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(os_error_text(errno));
  if (child == 0) exec_child(setup, pipe->write.get());

  pipe->write.reset();
  const int error = read_reported_errno(pipe->read.get());
  const auto status = wait_for(child);
  if (error != 0) return std::unexpected(os_error_text(error));
  if (!status) return std::unexpected(os_error_text(status.error()));
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  return std::unexpected("Launcher " + platform::quoted_command_line(*command) + " failed with " +
                         describe_status(*status));
}

}  // namespace korvel::platform
