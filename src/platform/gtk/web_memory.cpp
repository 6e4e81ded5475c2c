#include "platform/gtk/web_memory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>

namespace korvel::gtk {
namespace {

struct Stat {
  int pid = 0;
  int ppid = 0;
  std::string name;
  unsigned long long started = 0;
};

// The files read here are a line each, far shorter than this.
constexpr std::size_t kLongestLine = 4096;

std::optional<std::string> read_line(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kLongestLine, '\0');
  const ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  if (got <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// The numbers of `text` separated by spaces, from the first; fewer when
// one does not read as a number. Some fields are -1 when they do not apply
// (the terminal's process group).
std::vector<long long> numbers(std::string_view text, std::size_t count) {
  std::vector<long long> out;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (out.size() < count) {
    while (at < end && *at == ' ') ++at;
    long long value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) break;
    out.push_back(value);
    at = next;
  }
  return out;
}

// "pid (name) state ppid … starttime …": the name may hold spaces and
// parentheses, so the fields are counted from its last ")".
std::optional<Stat> read_stat(const std::string& proc, int pid) {
  auto text = read_line(proc + "/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const auto open = text->find('(');
  const auto close = text->rfind(')');
  // After the name: " S ppid …", the state a letter.
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 3 >= text->size())
    return std::nullopt;
  // From ppid, the 4th field, to starttime, the 22nd.
  auto fields = numbers(std::string_view(*text).substr(close + 4), 19);
  if (fields.size() < 19) return std::nullopt;
  Stat stat;
  stat.pid = pid;
  stat.name = text->substr(open + 1, close - open - 1);
  stat.ppid = static_cast<int>(fields[0]);
  stat.started = static_cast<unsigned long long>(fields[18]);
  return stat;
}

// statm: sizes in pages, "size resident shared …"; shared counts the
// resident pages that files and shared memory back.
std::optional<std::uint64_t> own_resident_bytes(const std::string& proc, int pid) {
  auto text = read_line(proc + "/" + std::to_string(pid) + "/statm");
  if (!text) return std::nullopt;
  auto fields = numbers(*text, 3);
  if (fields.size() < 3) return std::nullopt;
  const auto resident = static_cast<std::uint64_t>(fields[1]);
  const auto shared = static_cast<std::uint64_t>(fields[2]);
  static const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return (resident > shared ? resident - shared : 0) * page;
}

std::optional<int> pid_of(std::string_view entry) {
  int pid = 0;
  auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
  if (error != std::errc() || end != entry.data() + entry.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::uint64_t mib(std::uint64_t bytes) { return bytes >> 20; }

// The whole of a file too long for one line: a thread's list of children.
std::string read_all(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// The processes below `root`, each once. Where the kernel lists each
// thread's children, only the program's own tree is read: a desktop runs
// hundreds of processes, and this is read every few seconds all day.
// Elsewhere every process is read for its parent. A process that ends
// meanwhile is left out.
template <typename Visit>
void for_each_descendant(int root, const std::string& proc, Visit visit) {
  const std::string root_dir = proc + "/" + std::to_string(root);
  std::error_code error;
  if (std::filesystem::exists(root_dir + "/task/" + std::to_string(root) + "/children", error)) {
    std::vector<int> parents{root};
    while (!parents.empty()) {
      const std::string tasks = proc + "/" + std::to_string(parents.back()) + "/task";
      parents.pop_back();
      for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string listed = read_all(task.path() / "children");
        for (const long long child : numbers(listed, listed.size())) {
          auto stat = read_stat(proc, static_cast<int>(child));
          if (!stat) continue;
          parents.push_back(stat->pid);
          visit(*stat);
        }
      }
    }
    return;
  }
  std::multimap<int, Stat> children;  // by parent
  for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
    auto pid = pid_of(entry.path().filename().native());
    if (!pid) continue;
    if (auto stat = read_stat(proc, *pid)) children.emplace(stat->ppid, std::move(*stat));
  }
  std::vector<int> parents{root};
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      parents.push_back(it->second.pid);
      visit(it->second);
    }
  }
}

}  // namespace

std::vector<WebProcessUse> web_processes_under(int root, const std::string& proc,
                                               std::string_view name) {
  std::vector<WebProcessUse> found;
  for_each_descendant(root, proc, [&](const Stat& process) {
    if (process.name != name) return;
    if (auto bytes = own_resident_bytes(proc, process.pid))
      found.push_back({process.pid, process.started, *bytes});
  });
  return found;
}

bool still_running(const WebProcessUse& process, const std::string& proc) {
  auto stat = read_stat(proc, process.pid);
  return stat && stat->started == process.started;
}

std::vector<WebMemoryWatch::End> WebMemoryWatch::check(const std::vector<WebProcessUse>& processes,
                                                       Clock::time_point now) {
  const auto same = [](const WebProcessUse& a, const WebProcessUse& b) {
    return a.pid == b.pid && a.started == b.started;
  };
  std::vector<WebProcessUse> counted;
  std::vector<WebProcessUse> leaving;
  for (const auto& process : processes) {
    const bool ended = std::ranges::any_of(
        ending_, [&](const WebProcessUse& gone) { return same(gone, process); });
    (ended ? leaving : counted).push_back(process);
  }
  ending_ = std::move(leaving);
  std::uint64_t total = 0;
  for (const auto& process : counted) total += process.bytes;
  std::ranges::stable_sort(counted, std::ranges::greater{}, &WebProcessUse::bytes);
  std::vector<End> ends;
  for (const auto& process : counted) {
    if (total <= limit_) break;
    ends.push_back({process, total});
    ending_.push_back(process);
    total -= process.bytes;
  }
  if (!ends.empty()) last_end_ = now;
  return ends;
}

bool WebMemoryWatch::ended_for_memory(Clock::time_point now) const {
  return last_end_ && now - *last_end_ <= kToldWithin;
}

std::string WebMemoryWatch::line(const End& end) const {
  return "korvel: the pages' web processes use " + std::to_string(mib(end.total)) +
         " MiB together, more than the " + std::to_string(mib(limit_)) +
         " MiB all pages may use; ending the largest, of " +
         std::to_string(mib(end.process.bytes)) + " MiB";
}

}  // namespace korvel::gtk
