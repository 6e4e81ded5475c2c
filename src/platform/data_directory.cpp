#include "platform/data_directory.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace korvel::platform {

std::expected<void, std::string> check_writable(const std::string& directory) {
  const auto reason = [](int error) { return std::unexpected(std::string(std::strerror(error))); };
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) return reason(errno);
  const std::string pattern = directory + "/.korvel-write-check-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return reason(errno);
  // A block, not only a name: a full file system still takes an empty file.
  const std::array<char, 4096> block{};
  std::size_t written = 0;
  int error = 0;
  while (written < block.size()) {
    const ssize_t n = write(fd, block.data() + written, block.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  unlink(name.data());
  if (error != 0) return reason(error);
  return {};
}

}  // namespace korvel::platform
