/*
 * Splits paths into components, edits that list and puts it back together with single slashes. The
 * components are views into the path they came from, so that text must outlive them. Joining and
 * resolving only build one long text and leave the folding to the normalizing step.
 */
#include "support/posix_path.hpp"

#include <algorithm>

namespace korvel::support::posix_path {
namespace {

// The components of a path, without empty ones and without ".".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // After a trailing "/" `start` equals the size; substr allows that, and the empty part is
  // dropped.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

std::string assemble(bool absolute, const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    // "a/../../b" keeps "a", drops it again, keeps the second ".." and then "b", giving "../b". In
    // "/a/../../b" the second ".." vanishes, giving "/b".
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(part);  // above the start of a relative path: kept
    }  // above the root: the root
  }
  std::string out = assemble(absolute, kept, kept.size());
  // Only a relative path can end up empty here, such as "a/..", since an absolute one has at least
  // its "/".
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // An absolute part does not start over here, unlike in resolve: "a" and "/b" make "a//b",
    // normalized to "a/b".
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string path(cwd);
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (is_absolute(part)) {
      path = part;
    } else {
      path += '/';
      path += part;
    }
  }
  return normalize(path);
}

std::optional<std::string> file_name(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> parent(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  // With one component none is left to write, so "/a" gives "/" and "a" gives "".
  return assemble(is_absolute(path), parts, parts.size() - 1);
}

std::optional<std::string> extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // ".profile" and "name." have no extension; "a.tar.gz" has "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace korvel::support::posix_path
