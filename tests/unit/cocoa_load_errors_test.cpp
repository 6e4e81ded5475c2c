// The macOS backend's reading of a failed navigation's NSError.

#include <gtest/gtest.h>

#include "platform/cocoa/load_errors.hpp"

namespace korvel::cocoa {
namespace {

using Kind = platform::LoadFailure::Kind;

// Runs pairs of NSError domain and code through load_failure_kind, which sorts a failed navigation
// or reports none, and load_failure_cause, which names the network cause. Both depend on domain
// and code together, and the tables pin the result pair by pair.
TEST(CocoaLoadErrors, NetworkCertificateOtherOrNoFailure) {
  struct Row {
    const char* domain;
    long code;
    // Empty means that the pair is not treated as a failure at all, which differs from
    // Kind::Other, a failure without a closer kind.
    std::optional<Kind> kind;
  } rows[] = {
      {"NSURLErrorDomain", -999, std::nullopt},
      {"NSURLErrorDomain", -1001, Kind::Network},
      {"NSURLErrorDomain", -1003, Kind::Network},
      {"NSURLErrorDomain", -1004, Kind::Network},
      {"NSURLErrorDomain", -1005, Kind::Network},
      {"NSURLErrorDomain", -1009, Kind::Network},
      {"NSURLErrorDomain", -1200, Kind::Network},
      {"NSURLErrorDomain", -1201, Kind::Certificate},
      {"NSURLErrorDomain", -1202, Kind::Certificate},
      {"NSURLErrorDomain", -1206, Kind::Certificate},
      {"NSURLErrorDomain", -1100, Kind::Other},  // file does not exist
      {"NSURLErrorDomain", -1002, Kind::Other},  // unsupported URL
      {"WebKitErrorDomain", 102, std::nullopt},
      {"WebKitErrorDomain", 101, Kind::Other},
      {"NSPOSIXErrorDomain", 61, Kind::Other},
  };
  for (const auto& row : rows)
    EXPECT_EQ(load_failure_kind(row.domain, row.code), row.kind) << row.domain << " " << row.code;
}

TEST(CocoaLoadErrors, TheNetworkCauseOfEachCode) {
  using Cause = platform::LoadFailure::Cause;
  // Several codes may share a cause, as -1003 and -1006 do. Code -1200 has the cause Tls but
  // counts as Network above, not as Certificate. Pairs without a known cause give Unknown.
  struct Row {
    const char* domain;
    long code;
    Cause cause;
  } rows[] = {
      {"NSURLErrorDomain", -1001, Cause::TimedOut},
      {"NSURLErrorDomain", -1003, Cause::HostNotFound},
      {"NSURLErrorDomain", -1006, Cause::HostNotFound},
      {"NSURLErrorDomain", -1004, Cause::Refused},
      {"NSURLErrorDomain", -1005, Cause::Reset},
      {"NSURLErrorDomain", -1009, Cause::Offline},
      {"NSURLErrorDomain", -1200, Cause::Tls},
      {"NSURLErrorDomain", -1100, Cause::Unknown},
      {"NSPOSIXErrorDomain", 61, Cause::Unknown},
  };
  for (const auto& row : rows)
    EXPECT_EQ(load_failure_cause(row.domain, row.code), row.cause) << row.domain << " " << row.code;
}

}  // namespace
}  // namespace korvel::cocoa
