/*
 * Fills a buffer with random bytes from the kernel, or answers the error's text; an empty buffer
 * succeeds at once.
 */
#include "platform/entropy.hpp"

#include <sys/random.h>  // getrandom on Linux, getentropy on macOS

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvel::platform {

std::expected<void, std::string> fill_random(std::span<std::byte> out) {
#ifdef __linux__
  std::size_t done = 0;
  while (done < out.size()) {
    const auto n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave bytes; try again.
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
    }
    // getrandom may return fewer bytes than asked.
    done += static_cast<std::size_t>(n);
  }
#else
  // getentropy refuses more than 256 bytes a call: 600 go as 256, 256 and 88.
  for (std::size_t done = 0; done < out.size(); done += 256) {
    if (getentropy(out.data() + done, std::min<std::size_t>(256, out.size() - done)) != 0)
      return std::unexpected(std::string("getentropy: ") + std::strerror(errno));
  }
#endif
  return {};
}

}  // namespace korvel::platform
